// File areas of the sample board (filled in as the file commands grow).
#include "board_parts.h"

namespace boardmaker {

ItemOverrides WriteFileAreas(const BoardRoot& root) { return {}; }

}  // namespace boardmaker
