// Between the platform's own files, not for the programs: what shared.cpp needs of the host's
// file (posix.cpp or windows.cpp, only one of which is built).
#pragma once

#include "common/problem.h"

#include <cstddef>
#include <string>

namespace platform {

// Whether lines of text end in "\r\n" here (Windows) rather than in '\n'.
bool crlf_line_ends();

// The descriptor that File::standard_output() writes to: 1, or on POSIX hosts -1 where the
// process was started without standard output, as start() found it, since descriptor 1 is then
// the null device, which would take the words without a word of failure. On Windows the C
// runtime keeps descriptor 1 without a handle behind it, and its writes fail by themselves.
int standard_output_descriptor();

// Writes all `size` bytes of `data` to the open file `fd`, named `path` in its problem.
io::Problem write_bytes(int fd, const std::string& path, const char* data, std::size_t size);

}  // namespace platform
