// The columns of a line of a DIR file, as uploads are posted to it:
//   "GAME.ZIP       123456  12-22-26  A game"
// the name padded to 12, the size right-aligned in 7, the date mm-dd-yy and
// the description, two blanks between the fields.
#pragma once

#include <cstddef>

namespace pelko {

constexpr int kDirNameWidth = 12;
constexpr int kDirSizeWidth = 7;
constexpr size_t kDirDateColumn = 23;  // 0-based, the month's first digit
constexpr int kDirDescriptionWidth = 45;
static_assert(kDirDateColumn == kDirNameWidth + 2 + kDirSizeWidth + 2);

}  // namespace pelko
