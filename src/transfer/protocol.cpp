// Protocol choice, the file-name and Last Chance questions, and the DSZ
// run, real or (on a local call) simulated.
#include "transfer/protocol.h"

#include <optional>
#include <vector>

#include "comm/local_screen.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/watchdog.h"
#include "services/caller_log.h"

namespace pelko {

namespace {

// What DOS handed a child: a program path of at most 63 characters and a
// command tail of at most 126.
constexpr size_t kMaxProgram = 63;
constexpr size_t kMaxTail = 126;

// The exit code word of a driver that the caller's hang-up ended, or that
// never started because the caller had gone: ended by a signal.
constexpr int kEndedByHangup = 2 << 8;

bool HasPathPart(const std::string& s) {
  return s.find_first_of("/\\:") != std::string::npos;
}

// The protocol a host's letter names among those offered on this call:
// the door's own letter for it, or 0. The hosts' letters are the ones the
// protocol command takes (Y for YModem batch).
char OfferedProtocol(const Door& d, char host_letter) {
  switch (host_letter) {
    case 'Z':
    case 'z':
      return 'Z';
    case 'Y':
    case 'y':
      return 'B';
    case 'G':
    case 'g':
      return d.Exchange.ErrorCorrected ? 'G' : 0;
    default:
      return 0;
  }
}

void SetProtocol(CallState& call, char letter) {
  call.Protocol = letter == 'B'   ? TransferProtocol::kYmodem
                  : letter == 'G' ? TransferProtocol::kYmodemG
                                  : TransferProtocol::kZmodem;
}

}  // namespace

void TakeStoredProtocol(Door& d) {
  const char letter = OfferedProtocol(d, d.User.ProtocolLetter);
  if (letter != 0) SetProtocol(d.Call, letter);
}

void ProtocolMenu(Door& d, std::string& type_ahead) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  char first = 0;
  do {
    std::string question = "Protocols available:\r\n" + c.ColorCyan + "    (Z)  ZModem\r\n" +
                           "    (Y)  YModem (batch)";
    if (d.Exchange.ErrorCorrected) question += "\r\n    (G)  YModem-G (batch)";
    question += "\r\n" + c.ColorYellow + "Enter desired file transfer protocol (Enter=No Change)? ";
    const std::string answer = PromptOrTake(d, type_ahead, question);
    if (answer.empty()) return;
    first = answer[0];
    const char chosen = OfferedProtocol(d, first);
    if (chosen != 0) {
      SetProtocol(call, chosen);
      // The caller's record keeps the choice for the next call, in the
      // host's letter unless the one it holds already names it.
      if (OfferedProtocol(d, d.User.ProtocolLetter) != chosen) d.User.ProtocolLetter = first;
    } else {
      PrintSpaced(d, 1, 0, c.ColorRed + "Invalid protocol selected!" + c.ColorGreen);
    }
  } while (first != 'Z' && first != 'Y' && first != 'G' && !call.WatchdogTripped);
  PrintSpaced(d, 1, 0,
              c.ColorCyan + "Transfer Protocol set to " + c.ColorWhite +
                  ProtocolName(call.Protocol) + c.ColorGreen);
}

void AskFileNames(Door& d, std::string& names, TransferFlow flow) {
  const ColorStrings& c = d.Colors;
  const bool batch =
      flow == TransferFlow::kDownload ? d.Call.BatchDownloadAllowed : d.Call.BatchUploadAllowed;
  const std::string verb = flow == TransferFlow::kDownload ? "download" : "upload";
  if (Trim(names).empty()) {
    names.clear();
    BlankLines(d, 1);
    Print(d, c.ColorCyan + "Filename" + (batch ? "(s)" : "") + " to " + verb + "? " +
                 c.ColorYellow + (batch ? "\r\n==> " : "") + c.ColorGreen);
    names = InputLine(d);
  }
  if (!batch) names = NextToken(names, true);
}

bool LastChance(Door& d, std::string& names) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  for (;;) {
    PrintSpaced(d, 1, 0,
                c.ColorGreen + "Currently selected protocol is " + c.ColorWhite +
                    ProtocolName(call.Protocol));
    PrintLine(d, c.ColorRed + "Last Chance!  " + c.ColorCyan + "Do you wish to proceed?");
    Print(d, c.ColorYellow +
                 "(A)bort, (T)ransfer Protocol, (L)ogoff After Transfer (Enter = Continue)? " +
                 c.ColorGreen);
    names = InputLine(d);
    if (call.LoggedOff || call.ChatRequested || call.ShellRequested) return false;
    // A caller who hung up at the question gets no transfer on a dead line.
    if (CallerGone(d)) return false;
    const std::string answer = NextToken(names, true);
    const char first = answer.empty() ? 0 : answer[0];
    if (first == 'A') return false;
    if (first == 'L') call.LoggedOff = true;
    if (first == 'T') ProtocolMenu(d, names);
    if (call.WatchdogTripped || first == 0 || first == 'C' || first == 'L') return true;
  }
}

const std::string& DszTemplate(const Door& d, TransferFlow flow) {
  const DoorConfig& k = d.Config;
  const bool send = flow == TransferFlow::kDownload;
  switch (ProtocolLetter(d.Call.Protocol)) {
    case 'B':
      return send ? k.YmodemSend : k.YmodemReceive;
    case 'G':
      return send ? k.YmodemGSend : k.YmodemGReceive;
    default:
      return send ? k.ZmodemSend : k.ZmodemReceive;
  }
}

std::vector<std::string> DszArguments(Door& d, const std::string& tail, size_t template_length) {
  const std::string dos_tail = Cut(tail, kMaxTail);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < dos_tail.size()) {
    if (dos_tail[i] == ' ') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < dos_tail.size() && dos_tail[i] != ' ') ++i;
    std::string word = dos_tail.substr(start, i - start);
    // The driver opens exactly the paths it is given, so the door's names
    // (upper-cased, perhaps in DOS form) become the files as they lie on
    // disk. The template's own words are the sysop's and pass unchanged.
    if (start >= template_length && word[0] != '-') word = d.Sys.Files->Resolve(word);
    words.push_back(word);
  }
  return words;
}

namespace {

// A local call: the command is shown and the transfer played out.
int SimulateDsz(Door& d, const std::string& program, const std::string& tail) {
  const ColorStrings& c = d.Colors;
  PrintLine(d, "Length of DOS command is " +
                   IntToStr(static_cast<int32_t>(program.size() + tail.size() + 1), 0));
  PrintLine(d, "DOS command is:");
  PrintLine(d, program + " " + tail);
  PrintLine(d, "");
  Print(d, c.ColorWhite + "Simulating file transfer " + c.ColorRed + ".");
  for (int i = 0; i < 10; ++i) {
    Delay(d, 500);
    if (CallerGone(d)) return kEndedByHangup;
    Print(d, " .");
  }
  PrintLine(d, c.ColorGreen);
  return 0;
}

// The last lines of what the driver wrote to its standard error, as one
// line of printable text: at most four lines, its progress reports (ended
// by a bare CR) and control bytes left out.
std::string DriverReason(const std::string& errors) {
  std::vector<std::string> lines;
  std::string line;
  auto end_line = [&] {
    const std::string t = Trim(line);
    if (!t.empty()) lines.push_back(t);
    line.clear();
  };
  for (char ch : errors) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      end_line();
    } else if (ch == '\r') {
      line.clear();  // overwritten on the terminal: a progress report
    } else if (b >= 32 && b != 127) {
      line.push_back(ch);
    }
  }
  end_line();
  std::string reason;
  const size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
  for (size_t i = from; i < lines.size(); ++i) reason += (reason.empty() ? "" : " / ") + lines[i];
  return reason;
}

// The last part of a path in either form.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A driver that ended unsuccessfully says why in the caller log and on the sysop's
// screen, naming the files; the caller is told as ever by what follows.
void ReportDriverFailure(Door& d, TransferFlow flow, const std::string& arguments,
                         const std::string& program, int exit_word, const std::string& errors) {
  std::string files;
  std::string rest = arguments;
  for (std::string word = NextToken(rest, false); !word.empty(); word = NextToken(rest, false)) {
    files += (files.empty() ? "" : " ") + BaseName(word);
  }
  const std::string driver = BaseName(program);
  const std::string how = (exit_word >> 8) == 0 ? "exit code " + IntToStr(exit_word & 0xFF, 0)
                                                : std::string("killed by a signal");
  const std::string reason = DriverReason(errors);
  LogCaller(d,
            std::string("      (") + FlowLetter(flow) + ") " + files + ": " + driver + " " + how);
  if (!reason.empty()) LogCaller(d, "      " + driver + ": " + reason);
  if (d.Exchange.DisplayOn) {
    const std::string text =
        "\r\n" + driver + " " + how + (reason.empty() ? "" : ": " + reason) + "\r\n";
    for (char ch : text) LocalAnsiChar(d.Screen, ch);
    LocalRefresh(d.Screen, true);
  }
}

}  // namespace

int RunDsz(Door& d, TransferFlow flow, const std::string& arguments) {
  DrainOutput(d);
  const std::string& templ = DszTemplate(d, flow);
  const std::string tail = Cut(templ + arguments, kMaxText);
  const std::string& program = d.Config.DszProgram;
  if (d.Exchange.LocalMode) return SimulateDsz(d, program, tail);
  if (CallerGone(d)) return kEndedByHangup;

  LocalScreen& s = d.Screen;
  if (d.Exchange.DisplayOn) {
    LocalClearWindow(s);
    DrawStatusLine(d);
    LocalGotoXY(s, 1, 1);
    LocalRefresh(s, true);
  }
  const std::string dos_program = Cut(program, kMaxProgram);
  // A bare name is looked up on the PATH; a path is found as the door
  // finds its own files.
  const std::string exec_path =
      HasPathPart(dos_program) ? d.Sys.Files->Resolve(dos_program) : dos_program;
  ChildIo io;
  // DSZ owns the line until it ends: the door neither reads nor writes it
  // meanwhile, and the sysop's terminal shows DSZ's own progress.
  std::optional<LineLoan> loan;
  if (d.Com.IsOpen && d.Com.Endpoint) {
    loan.emplace(d.Com.Endpoint->Lend());
    io.StdinFd = io.StdoutFd = loan->Handle();
  }
  // A hang-up ends DSZ at once, rather than after its own time-outs on a
  // line that is gone; what it finished by then is in DSZLOG.
  io.Abandon = [&d] { return CallerGone(d); };
  Terminal* term = d.Sys.Term;
  const bool console = term != nullptr && term->Interactive();
  io.StderrFd = console ? term->ErrorFd() : -2;
  std::string errors;
  io.ErrorTail = &errors;
  int exit_word = 0;
  Error err;
  if (console) term->Suspend();
  const bool started =
      d.Sys.Progs->Run(exec_path, DszArguments(d, tail, templ.size()), io, &exit_word, &err);
  if (console) term->Resume();
  loan.reset();
  if (!started) {
    FatalStop(d, "Call to DSZ failed!\r\nDOS Error in fork to DSZ ... Return Code was " +
                     IntToStr(err.Dos, 0));
  }
  // A caller who hung up ended the driver; that is no failure of its own.
  const bool failed = (exit_word & 0xFFFF) != 0 && !CallerGone(d);
  // The pause lets the caller's side settle after DSZ; a caller who has
  // gone needs none, and the BBS may kill the door within moments.
  if (!CallerGone(d)) Delay(d, 2000);
  // Inverted first, so that the toggle keeps the setting and redraws.
  d.Exchange.DisplayOn = !d.Exchange.DisplayOn;
  ToggleScreen(d);
  if (failed) ReportDriverFailure(d, flow, arguments, dos_program, exit_word, errors);
  Print(d, "\a");
  return exit_word & 0xFFFF;
}

}  // namespace pelko
