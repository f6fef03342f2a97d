// The archive commands of the File & ARC submenu: choosing an archive, its
// verbose listing, reading members on the screen, and copying members into
// the temporary archive.
#pragma once

#include <cstdint>
#include <string>

#include "console/output.h"

namespace pelko {

struct Door;

/// The archive the commands work on: its file name and the directory it
/// was found in (ending in a separator).
struct SelectedArcFile {
  std::string SelectedArc;
  std::string SelectedArcDir;
};

/// Asks for (or takes) an archive name, adds ".ARC" when it has no dot,
/// finds it in the download directories and checks its file security.
/// True with *name and *dir set when it may be used.
bool ArcSelect(Door& d, std::string& rest, std::string* name, std::string* dir);
/// The verbose listing with totals; NS in rest turns paging off.
void ArcView(Door& d, const SelectedArcFile& arc, std::string& rest);
/// Shows the members matching a pattern as text, paged.
void ArcRead(Door& d, const SelectedArcFile& arc, std::string& rest);
/// Copies the members matching up to five patterns into TempArcName. True
/// when the temporary ARC was written with at least one member.
bool ArcCopy(Door& d, const SelectedArcFile& arc, std::string& rest);

/// What R keeps between blocks of decoded bytes.
using ArcReadOutput = TextBlockState;
/// One decoded byte of a member shown by R.
void ArcPutByte(Door& d, ArcReadOutput& out, uint8_t b, Pager& pager);

}  // namespace pelko
