// The verbose listing's lines for today's archives: the ARC listing's
// columns, the CRC column four or eight digits wide, unknown fields blank.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"

namespace pelko {

/// Heading and rule with a CRC column of crcDigits (4 or 8).
std::string ArchiveViewHeading(int crcDigits);
std::string ArchiveViewRule(int crcDigits);
/// A member's row without colour; the name field is blank when the name is
/// longer than 12 characters (it goes on a line of its own before the row).
std::string ArchiveViewRow(const ArchiveMember& m, int crcDigits);
/// The method name centred in 8 columns (cut to 8).
std::string CentredMethod(const std::string& method);
/// Totals: a negative total size (some member's packed size unknown) shows
/// blank, and so does the factor then.
std::string ArchiveViewTotals(int count, int64_t totalLength, int64_t totalSize);

}  // namespace pelko
