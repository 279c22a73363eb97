#include "programs/lock.h"

#include <string>

namespace programs {

TurnClock host_turn_clock() {
    using steady = std::chrono::steady_clock;
    const steady::time_point start = steady::now();
    return {platform::pause_briefly, [start] { return steady::now() - start; }};
}

io::Problem take_turn(const char* tool, const std::function<io::Result<platform::Turn>()>& try_once,
                      const TurnClock& clock) {
    bool told = false;
    for (;;) {
        io::Result<platform::Turn> tried = try_once();
        if (tried.value != platform::Turn::held) return tried.problem;
        const std::chrono::steady_clock::duration waited = clock.waited();
        if (waited >= std::chrono::seconds(turn_wait_limit_seconds)) {
            return {platform::folder_of("."), 0,
                    "another run has kept its turn in this folder for " + std::to_string(turn_wait_limit_seconds) +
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
    return take_turn(tool, [&lock] { return lock.try_acquire(); });
}

}  // namespace programs
