// What the tool does differently on POSIX hosts and on Windows, and nothing else.
#pragma once

#include <string>

namespace platform {

// Creates `path` for writing in text mode, failing if anything by that name exists, and
// returns its descriptor, or -1 with errno set.
int create_new(const std::string& path);

// A suffix that no other run of the tool uses at the same time.
std::string process_tag();

}  // namespace platform
