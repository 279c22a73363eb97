// The tools' words for a file that the system would not let them have, as the platform finds it
// (io::Cause): what is no file, another user's link or file in a shared folder, a lane image the
// user may not write, a folder that takes no new file, a file that another program holds open.
#pragma once

#include "common/problem.h"

namespace io {

// Why lane_split does not replace what is no file: a FIFO or a device replaced by a file would
// no longer work for whatever uses it. Also why the tools read nothing else beside the lanes.
inline constexpr char replaces_only_files[] = "lane_split replaces only files";

// Why another user's link in a shared folder is refused: where the tools would write through it,
// and where they would read through it.
inline constexpr char not_followed[] = "lane_split does not follow it, as the system would not";
inline constexpr char not_read_through[] = "it is not read through, as the system would not follow it";

// `problem` as the tools tell it, where the system would not let them have the file: "it is
// WHAT: WHY", or, where `problem.via` names the file at the end of the links that the refusal is
// about, "it leads to "VIA", WHAT: WHY". What is no file is refused with `why`, another user's
// link with `link_refused`. Any other problem is as it was.
Problem worded(Problem problem, const char* why, const char* link_refused);

}  // namespace io
