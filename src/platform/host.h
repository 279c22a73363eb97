// Between the platform's own files, not for the programs: what shared.cpp needs of the host's
// file (posix.cpp or windows.cpp, only one of which is built), and what both host files take
// from shared.cpp.
#pragma once

#include "common/problem.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Of the host's file.

// Whether lines of text end in "\r\n" here (Windows) rather than in '\n'.
bool crlf_line_ends();

// Writes all `size` bytes of `data` to the open file `fd`, named `path` in its problem.
io::Problem write_bytes(int fd, const std::string& path, const char* data, std::size_t size);

// The characters that end a folder's name in a path.
const char* folder_separators();

// Calls `take` with each name in `folder` but "." and "..", in the order the system lists them,
// and whether it is a file (once links are followed), until `take` returns true.
void for_each_name_in(const std::string& folder, const std::function<bool(const std::string&, bool)>& take);

// Of shared.cpp.

// Why a lane image that the user may not write is not replaced.
extern const char read_only[];

// The same, where another user owns the lane image: the user's own copy of the folder is the
// way out, as where the example is installed.
extern const char someone_elses[];

// Why a file that another program holds open without sharing it (Windows) cannot be used.
extern const char held_open[];

// The problem of a name that is not there, which says in which folder it was looked for: the
// user may have meant another. A file there with the name and another extension after it is
// named, as the one the user most likely meant.
io::Problem not_found(const std::string& path, const char* reason);

// The problem of a new file that its folder does not take: the folder is the problem.
io::Problem folder_refused(const std::string& path, const char* reason);

// The reason for refusing a file: "it is WHAT: WHY", or, where `via` names the file at the end
// of a lane image's links that the refusal is about, "it leads to "VIA", WHAT: WHY".
std::string refusal(const std::string& via, const std::string& what, const char* why);

// The same for what is no file but `kind`, such as "a FIFO": "it is KIND, not a file: WHY".
std::string not_a_file(const std::string& via, const char* kind, const char* why);

// Why lane_split does not replace what is no file: a FIFO or a device replaced by a file would
// no longer work for whatever uses it.
extern const char replaces_only_files[];

}  // namespace platform
