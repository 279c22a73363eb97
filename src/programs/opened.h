// What a main tells of a file that it could not open for reading.
#pragma once

#include "common/problem.h"

namespace programs {

// The problem of opening `problem.file` for reading, as the tools tell it: a name that is not
// there says in which folder it was looked for, since the user may have meant another, and a
// file there with the name and another extension after it is named, as the one the user most
// likely meant; a file that the system would not let the tools have is refused with `why`, the
// tool's reason to read files alone, or, for another user's link, as not read through.
io::Problem opening_problem(io::Problem problem, const char* why);

}  // namespace programs
