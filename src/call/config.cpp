// Reading the configuration file: eighteen positional lines, no keys.
#include "call/config.h"

#include <algorithm>

#include "comm/local_screen.h"
#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "services/open_retry.h"
#include "services/shared_text.h"

namespace pelko {

namespace {

// The kind decides how much of a line counts: a template keeps the whole line, while a file name
// or number is only its first word.
enum class Kind { kFileName, kTemplate, kNumber };

// TooLong may be null only where What is not kFileName, since the length check builds a string
// from it.
struct ConfigLine {
  Kind What;
  const char* Expecting;  // end-of-file expectation
  const char* TooLong;    // item name in the too-long message (file names)
};

// The position is the only key. Entries 0 to 6 fill file_names, 7 to 12 fill templates, 13 to 15
// and 17 are numbers, and 16 is the temporary ARC. Adding or moving an entry means changing the
// loop's limit, its index tests and the switch to match.
const ConfigLine kLines[18] = {
    {Kind::kFileName, "Expecting filespec for Openning Message file", "Opening Message"},
    {Kind::kFileName, "Expecting filespec for Pelko News file.", "News"},
    {Kind::kFileName, "Expecting filespec for Logoff Message file", "Goodbye message"},
    {Kind::kFileName, "Expecting filespec for Help file", "Help"},
    {Kind::kFileName, "Expecting filespec for PCBoard.Sys", "PCBoard.Sys"},
    {Kind::kFileName, "Expecting filespec for PCBoard.Dat", "PCBoard.Dat"},
    {Kind::kFileName, "Expecting filespec for DSZ program", "DSZ program"},
    {Kind::kTemplate, "Expecting DSZ command line for ZModem send", nullptr},
    {Kind::kTemplate, "Expecting DSZ command line for ZModem receive", nullptr},
    {Kind::kTemplate, "Expecting DSZ command line for YModem send", nullptr},
    {Kind::kTemplate, "Expecting DSZ command line for YModem receive", nullptr},
    {Kind::kTemplate, "Expecting DSZ command line for YModem-G send", nullptr},
    {Kind::kTemplate, "Expecting DSZ command line for YModem-G receive", nullptr},
    {Kind::kNumber, "Expecting upload time credit (in minutes)", nullptr},
    {Kind::kNumber, "Expecting Min. Sec. Level for Batch D/L", nullptr},
    {Kind::kNumber, "Expecting Min. Sec. Level for Batch U/L", nullptr},
    {Kind::kFileName, "Expecting filespec for temporary ARC file.", "Name of temporary ARC file "},
    {Kind::kNumber, "Expecting Min. Sec. Level for ARC Extraction", nullptr},
};

}  // namespace

// An unset variable and an empty one are treated alike: the result is false and *value is left as
// it was. A longer value is cut to kMaxText.
bool GetEnvironment(Door& d, const std::string& name, std::string* value) {
  std::string found = d.Sys.Progs->GetEnv(UpperCase(name));
  if (found.empty()) return false;
  *value = Cut(found, kMaxText);
  return true;
}

void ReadConfiguration(Door& d) {
  DoorConfig& c = d.Config;
  std::string value;
  c.DszLog.clear();
  if (GetEnvironment(d, "DSZLOG", &value)) c.DszLog = value;
  c.PcbOptions.clear();
  value.clear();
  if (GetEnvironment(d, "PCB", &value)) c.PcbOptions = UpperCase(value);
  // This default stays when COMSPEC is unset or empty.
  c.CommandShell = "COMMAND.COM";
  if (GetEnvironment(d, "COMSPEC", &value)) c.CommandShell = value;

  d.Screen.Ansi = AnsiState{};
  SetGraphics(d, false);
  d.Screen.Ansi.AnsiBright = 8;
  d.Exchange.DisplayOn = true;

  const std::string name = d.Args.empty() ? std::string() : d.Args[0];
  SharedTextFile f;
  AssignShared(f, name);
  Error err;
  if (!OpenShared(d, f, FileShare::kRead, FileOp::kRead, &err))
    FatalStop(d, "Can't access the Configuration File", OpenFault(d, name));

  // The order must be that of the first seven entries of kLines, as the loop index picks the
  // target.
  std::string* file_names[] = {&c.OpeningFile,      &c.NewsFile,      &c.GoodbyeFile, &c.HelpFile,
                               &c.ExchangeFilePath, &c.BoardFilePath, &c.DszProgram};
  // Entry 7 of kLines goes to slot 0, and entry 12 to slot 5.
  std::string* templates[] = {&c.ZmodemSend,    &c.ZmodemReceive, &c.YmodemSend,
                              &c.YmodemReceive, &c.YmodemGSend,   &c.YmodemGReceive};
  for (int i = 0; i < 18; ++i) {
    const ConfigLine& item = kLines[i];
    // Testing before each read lets the message name the missing item: a file of 13 lines stops at
    // i = 13, expecting the upload time credit. Lines after the eighteenth are not read.
    if (SharedEof(f)) {
      FatalStop(d,
                std::string("Unexpected end-of-file encountered in Pelko configuration file.\r\n") +
                    item.Expecting);
    }
    std::string line;
    if (!SharedReadLine(f, line, &err)) FatalStop(d, "Could not read file (" + name + ")");
    if (item.What == Kind::kTemplate) {
      *templates[i - 7] = line;
      continue;
    }
    const std::string word = NextToken(line, true);
    if (item.What == Kind::kFileName) {
      // A name of exactly 64 characters passes and 65 stops the door. Text after the first word
      // does not count.
      if (word.size() > 64)
        FatalStop(d, std::string(item.TooLong) + " filespec too long...64 chars max!");
      if (i < 7) {
        *file_names[i] = word;
      } else {
        // Entry 16 is the one file name past index 6, so no further test is needed.
        c.TempArcName = word;
      }
      continue;
    }
    const int16_t number = TextToInt16(word);
    switch (i) {
      // The product is worked out as an int, so it cannot overflow before the clamp: 546 minutes
      // give 32760 seconds, and 547 would give 32820 and are held at 32767.
      case 13:
        // Minutes beyond what 16 bits of seconds hold are held at the
        // largest credit rather than wrapping round to a negative one.
        c.UploadCreditSeconds = static_cast<int16_t>(std::clamp(number * 60, -32768, 32767));
        break;
      case 14:
        c.BatchDownloadLevel = number;
        break;
      case 15:
        c.BatchUploadLevel = number;
        break;
      // Only entry 17 gets here; another number line would need a case of its own, or it would
      // overwrite this level.
      default:
        c.ExtractSecurityLevel = number;
        break;
    }
  }
  CloseShared(f, &err);
}

}  // namespace pelko
