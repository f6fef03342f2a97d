// The verbose listing of an archive: one row per member and the totals.
#pragma once

#include <cstdint>
#include <string>

#include "archive/arc_reader.h"
#include "archive/archive_reader.h"

namespace pelko {

/// The listing's column heading (73 columns, ending in a blank) and rule.
extern const char* const kArcViewHeading;
extern const char* const kArcViewRule;

/// The savings factor of a member in whole percent, 0 to 100.
int ArcSavingsFactor(int32_t length, int32_t size);
/// One member's row, 73 columns whatever the header holds, without colour.
std::string ArcViewRow(const ArcHeader& h, uint8_t method);
/// The same row for a member the ARC reader gave (its method as named).
std::string ArcViewRow(const ArchiveMember& m);
/// The totals line after the rule, without colour.
std::string ArcViewTotals(int count, int64_t totalLength, int64_t totalSize);

/// The listing of the archive open in io.Rdr (already filled, not empty):
/// heading, a row per member, and the totals when the archive ended with
/// no error. Returns the number of members listed.
int ArcViewList(ArcState& st, ArcIo& io, Pager& pager);

}  // namespace pelko
