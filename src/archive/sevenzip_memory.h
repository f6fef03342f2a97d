// How much memory a 7z file's decoders would take, from the coder
// properties in its headers: libarchive allocates an LZMA dictionary or a
// PPMd model of whatever size the file names, so a file of a few KB could
// otherwise take the door to gigabytes.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace pelko {

/// The most memory an archive's decoder may take.
constexpr uint64_t kDecoderMemoryLimit = 64ull << 20;

/// The largest memory any coder of the 7z in file declares (its headers'
/// own coder included, and the members' coders inside an encoded header);
/// 0 when the file is no 7z or declares nothing that large a coder takes.
/// Headers it cannot follow give 0: libarchive then reports them itself.
uint64_t SevenZipDecoderMemory(File& file);

}  // namespace pelko
