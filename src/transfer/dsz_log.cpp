// DSZLOG: emptied before DSZ runs, read back line by line after it ends.
#include "transfer/dsz_log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "services/open_retry.h"
#include "services/shared_text.h"

namespace pelko {

namespace {

bool AllDigits(const std::string& s, size_t from) {
  if (from >= s.size()) return false;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// A decimal integer; anything else reads as 0. Counts beyond 16 bits (a
// fast link easily moves more than 32767 characters a second) are held at
// the largest value rather than wrapping round.
int16_t ReadInt16(const std::string& token) {
  const size_t start = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (!AllDigits(token, start)) return 0;
  long v = 0;
  for (size_t i = start; i < token.size(); ++i) {
    v = v * 10 + (token[i] - '0');
    if (v > 40000) break;
  }
  if (token[0] == '-') v = -v;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return static_cast<int16_t>(v);
}

// A decimal real: digits with an optional sign, point and exponent. Text
// that is not one, or that overflows, reads as 0.
double ReadReal(const std::string& token) {
  if (token.empty() || token.find_first_not_of("0123456789+-.E") != std::string::npos) return 0;
  if (token.find_first_of("0123456789") == std::string::npos) return 0;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  if (end != token.c_str() + token.size() || errno == ERANGE || !std::isfinite(v)) return 0;
  return v;
}

std::string BareName(std::string name) {
  for (size_t p; (p = name.find('\\')) != std::string::npos;) name.erase(0, p + 1);
  for (size_t p; (p = name.find('/')) != std::string::npos;) name.erase(0, p + 1);
  const size_t colon = name.find(':');
  if (colon != std::string::npos) name.erase(0, colon + 1);
  return name;
}

}  // namespace

DszResult ParseDszLogLine(const std::string& line) {
  std::string s = Cut(line, kMaxText);
  DszResult r;
  const std::string letter = NextToken(s, true);
  r.Letter = letter.empty() ? 0 : letter[0];
  r.Bytes = ReadReal(NextToken(s, true));
  NextToken(s, true);
  NextToken(s, true);
  r.Cps = ReadInt16(NextToken(s, true));
  NextToken(s, true);
  r.Errors = ReadInt16(NextToken(s, true));
  for (int i = 0; i < 3; ++i) NextToken(s, true);
  r.FileName = BareName(NextToken(s, true));
  r.Remark = NextToken(s, true);
  return r;
}

bool UsableResultName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

bool TransferredLetter(char letter) {
  return letter == 'R' || letter == 'S' || letter == 'Z';
}

void ClearDszLog(Door& d) {
  if (d.Exchange.LocalMode || d.Config.DszLog.empty()) return;
  SharedTextFile f;
  AssignShared(f, d.Config.DszLog);
  Error err;
  if (OpenShared(d, f, FileShare::kWrite, FileOp::kWrite, &err)) CloseShared(f, &err);
}

bool ReadDszLog(Door& d, const std::function<void(const DszResult&)>& handler) {
  if (d.Config.DszLog.empty()) return false;
  SharedTextFile f;
  AssignShared(f, d.Config.DszLog);
  Error err;
  if (!OpenShared(d, f, FileShare::kRead, FileOp::kRead, &err)) return false;
  PrintLine(d, "");
  do {
    std::string line;
    if (!SharedReadLine(f, line, &err))
      FatalStop(d, "Error reading DSZLOG (" + d.Config.DszLog + "), error " + IntToStr(err.Dos, 0));
    handler(ParseDszLogLine(line));
  } while (!SharedEof(f));
  CloseShared(f, &err);
  PrintLine(d, "");
  return true;
}

}  // namespace pelko
