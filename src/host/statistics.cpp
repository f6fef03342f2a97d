// The statistics screen. Every label is 30 characters, so the values line
// up in one column; byte counts are right-aligned in 8.
#include "host/statistics.h"

#include <cmath>
#include <string>

#include "common/text.h"
#include "console/date_time.h"
#include "console/output.h"
#include "core/door.h"

namespace pelko {

namespace {

// The caller pads the label; nothing here brings it to width, so a shorter one would shift its
// value out of the column. Each part sends its colour first, and the line ends in cyan.
void Item(Door& d, const char* label, const std::string& value) {
  const ColorStrings& c = d.Colors;
  PrintLine(d, c.ColorYellow + label + c.ColorGreen + ": " + c.ColorCyan + value);
}

std::string Minutes(int n) {
  return IntToStr(n, 0) + " minutes";
}

}  // namespace

int MinutesThisCall(Door& d) {
  // std::round takes halves away from zero, so 89 seconds (1.48) count as 1 minute and 90 (1.5) as
  // 2.
  const double used = std::round(SecondsSince(d, d.Exchange.LogonSeconds) / 60);
  // Truncated apart from the time used: 600 seconds on with 119 given back make 10 - 1 = 9, where
  // rounding the difference of 481 seconds would make 8.
  const double given_back = std::trunc(d.Call.CreditSeconds / 60);
  return static_cast<int>(used - given_back);
}

void StatisticsCommand(Door& d) {
  const ColorStrings& c = d.Colors;
  const UserRecord& u = d.User;
  BlankLines(d, 2);
  PrintLine(d, c.ColorWhite + kTitleLine);
  PrintLine(d, "Compiled on Mar. 20, 1988");
  PrintLine(d, "");
  PrintLine(d, "===( General Information )=============================================");
  Item(d, "Date of last logon            ", u.LastDate);
  Item(d, "Time of last logon            ", u.LastTime);
  Item(d, "Time used last date on        ", Minutes(u.MinutesUsed));
  Item(d, "Conference Registration       ", u.Registered);
  Item(d, "Last DIR scan                 ", u.LastScanDate);
  Item(d, "Security Level                ", std::to_string(u.Security));
  Item(d, "Files Uploaded                ", IntToStr(u.Uploads, 0));
  Item(d, "Files Downloaded              ", IntToStr(u.Downloads, 0));
  PrintLine(d, "");
  // The last Item left the colour at cyan, so white is sent again for this heading.
  PrintLine(
      d, c.ColorWhite + "===( This Call )=======================================================");
  // Taken once, so the call's minutes and the day's total below rest on the same clock reading.
  const int this_call = MinutesThisCall(d);
  Item(d, "Time of Current Logon         ", d.Exchange.LogonTimeText);
  Item(d, "Time charged during This Call ", Minutes(this_call));
  Item(d, "Total time charged for Today  ", Minutes(d.Call.MinutesEarlier + this_call));
  Item(d, "Total bytes downloaded Today  ", RealToStr(d.Call.BytesToday, 8, 0));
  // Goes negative once the downloads pass the allowance: 100000 - 150000 prints as "  -50000".
  Item(d, "Bytes still available for d/l ",
       RealToStr(d.Exchange.AllowanceBytes - d.Call.BytesToday, 8, 0));
  Item(d, "Selected Transfer Protocol    ", ProtocolName(d.Call.Protocol));
  // Ends the screen with an empty line and leaves green set for whatever is printed next.
  PrintLine(d, c.ColorGreen);
  d.Call.LineCount = 20;
}

}  // namespace pelko
