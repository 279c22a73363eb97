// Between the POSIX host's own files: posix.cpp, posix_files.cpp and posix_lock.cpp.
#pragma once

#include "common/problem.h"

#include <string>

#include <sys/types.h>

namespace platform::posix {

// The problem `error`, an errno value, with `path`, and its cause where a caller acts on it.
io::Problem problem(const std::string& path, int error);

// The problem of the call on `path` that has just failed.
io::Problem failed(const std::string& path);

// Opens `path`, and again when a signal interrupts the call, as reads and writes are made
// again: an open that waits on a file system (NFS, FUSE) can be interrupted.
int open_again(const std::string& path, int flags, mode_t mode = 0);

}  // namespace platform::posix
