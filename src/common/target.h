// The file that a write to a name must reach, as the host finds it: what lane_split's
// replacement of a lane image knows of the file it replaces.
#pragma once

#include "common/problem.h"

#include <string>

namespace io {

struct Target {
    std::string path;
    bool exists = false;
    unsigned mode = 0;   // its permissions, in the host's terms, when it exists
    unsigned owner = 0;  // its user and group, on POSIX hosts
    unsigned group = 0;
    // A new file of this user's could not be given its owner or group, which a shell's
    // redirect would keep: the new image is to be written into it instead.
    bool in_place = false;
    // Set when the name is not to be written: a loop of links, no file (a directory, a FIFO, a
    // device), another user's link or file in a shared folder, a file the user may not write,
    // with its Cause for the tools to word it.
    Problem error;
};

}  // namespace io
