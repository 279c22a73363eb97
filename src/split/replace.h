// The replacement of the four lane images, all or nothing: the new images are written to
// temporary files beside the old ones and put in their places all together, or, when any
// step fails, not at all. An old image that a new file could not replace with all that a
// shell's redirect keeps (its owner, its group) is written into instead, its content copied
// aside first, so that it can be written back. Every call to the file system goes through the
// FileSystem it is given, so that this unit touches none itself.
#pragma once

#include "common/problem.h"
#include "platform/file_system.h"

#include <array>
#include <string>
#include <vector>

namespace lane_split {

// What a replacement came to.
struct Replaced {
    // Empty when the four new images are in place. Otherwise the problem that stopped the
    // replacement comes first, named by its lane image, then each undo that failed too.
    std::vector<io::Problem> problems;
    // Files of the run's own that could not be removed once it was over.
    std::vector<io::Problem> warnings;
    // Where an undo failed: that the journal is kept, for the next run to finish the undo.
    io::Problem notice = {};
    // The words in each new image, for the program to tell: the replacement leaves it 0.
    int words = 0;
};

// Puts `images`, the text of the four lane images, lane 1 first, in the places of
// io::lane_names: all four, or none, and then nothing of the run is left beside them but what
// a problem or a warning names. Interruptions wait from the first file created to the last
// removed. From before the run's first file beside them until the run is over its journal is in
// the folder, for recover() to finish or undo the run if it is stopped all the same.
Replaced replace_lanes(platform::FileSystem& files, const std::array<std::string, 4>& images);

}  // namespace lane_split
