// The caller's 256-byte USERS record, carried whole.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct UserRecord {
  uint8_t Raw[256] = {};
  int16_t Security = 0;
  char ExpertMode = 'N';
  std::string LastDateOn;   // MM-DD-YY
  std::string LastTimeOn;   // HH:MM
  int16_t MinutesUsed = 0;  // on the last date on
  int16_t TimesOn = 0;
  std::string LastScanDate;  // yymmdd
  double BytesToday = 0;
  int16_t Uploads = 0;
  int16_t Downloads = 0;
};

}  // namespace pelko
