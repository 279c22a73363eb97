#include "programs/lock.h"

#include <string>

namespace programs {

LockClock host_lock_clock() {
    using steady = std::chrono::steady_clock;
    const steady::time_point start = steady::now();
    return {platform::pause_briefly, [start] { return steady::now() - start; }};
}

io::Problem wait_for_lock(const char* tool, const std::function<io::Result<platform::Attempt>()>& try_once,
                          const LockClock& clock) {
    bool told = false;
    for (;;) {
        io::Result<platform::Attempt> tried = try_once();
        if (tried.value != platform::Attempt::held) return tried.problem;
        const std::chrono::steady_clock::duration waited = clock.waited();
        if (waited >= std::chrono::seconds(lock_wait_limit_seconds)) {
            return {platform::folder_of("."), 0,
                    "another run has kept its turn in this folder for " + std::to_string(lock_wait_limit_seconds) +
                        " seconds: " + tool + " gave up, and changed nothing"};
        }
        if (!told && waited >= std::chrono::seconds(1)) {
            told = true;
            platform::print_error(io::message(tool, {"", 0, "waiting for another run in " + platform::folder_of(".")}));
        }
        clock.pause();
    }
}

io::Problem lock_folder(platform::FolderLock& lock, const char* tool) {
    return wait_for_lock(tool, [&lock] { return lock.try_acquire(); });
}

}  // namespace programs
