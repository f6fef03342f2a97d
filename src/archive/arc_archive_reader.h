// ARC behind the one archive reader: the door's own member reader and
// decoders (arc_reader.h, arc_decode.h), read through a block reader of its
// own. What the ARC code would say about a broken archive comes back as the
// reader's own words, for the command to show where it always has.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_reader.h"

namespace pelko {

/// A reader for the ARC in file, read from where the file stands once the
/// reader is first used. name goes into the ARC messages.
std::unique_ptr<ArchiveReader> OpenArcReader(File& file, const std::string& name);

}  // namespace pelko
