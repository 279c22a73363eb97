// How a run of either tool waits for the folder's lock: it tries again and again, says after a
// second that it waits, and gives up after lock_wait_limit_seconds.
#pragma once

#include "common/problem.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>

namespace programs {

// How long a run waits for the folder's lock before it gives up.
inline constexpr int lock_wait_limit_seconds = 30;

// The time that a wait for the lock goes by: `pause` waits a little before the next try, and
// `waited` tells how long has passed since the wait began. The host's is the steady clock and
// platform::pause_briefly(); a test gives one whose time it moves itself, to reach the limits at
// once.
struct LockClock {
    std::function<void()> pause;
    std::function<std::chrono::steady_clock::duration()> waited;
};
LockClock host_lock_clock();

// Tries `try_once` until it takes the lock or fails, pausing between tries: after a second it
// tells on standard error that `tool` waits for another run, and after lock_wait_limit_seconds
// it gives up with a problem of the folder, or, where the holder cannot be told running or
// gone, of the lock file, with what the user can do. Another user's lock file that the user may
// not remove is told in the tools' words.
io::Problem wait_for_lock(const char* tool, const std::function<io::Result<platform::Attempt>()>& try_once,
                          const LockClock& clock = host_lock_clock());

// Takes the lock of the current folder in `lock`, waiting as wait_for_lock() does.
io::Problem lock_folder(platform::FolderLock& lock, const char* tool);

}  // namespace programs
