/*
 * Turns single tries at the folder's lock into a wait with a limit. lock_folder() hands
 * try_acquire() to wait_for_lock(), which loops only while the answer is held. Two helpers put the
 * problem into words for the user: one at the limit, one for a try that ended the wait.
 */
#include "programs/lock.h"

#include <string>

namespace programs {

LockClock host_lock_clock() {
    using steady = std::chrono::steady_clock;
    // Copied into the closure, so each clock counts from its own making; the default argument of
    // wait_for_lock() makes a new one at each call.
    const steady::time_point start = steady::now();
    return {platform::pause_briefly, [start] { return steady::now() - start; }};
}

namespace {

// The wait given up: where the holder cannot be told running or gone (`holder` names it), the
// lock file and what the user can do.
io::Problem given_up(io::Problem holder, const char* tool) {
    const std::string limit = std::to_string(lock_wait_limit_seconds) + " seconds";
    // A held try may come without a problem, as FolderLock gives on Windows; there is then no lock
    // file to name.
    if (!holder) {
        return {platform::folder_of("."), 0,
                "another run has kept its turn in this folder for " + limit + ": " + tool +
                    " gave up, and changed nothing"};
    }
    holder.reason += std::string(": ") + tool + " cannot tell whether its holder still runs, and gave up after " +
                     limit +
                     ", changing nothing: if no run of lane_split or lane_join is at work in this folder, "
                     "remove " +
                     holder.file;
    return holder;
}

// A stale lock file of another user's that the system would not let this user remove.
io::Problem worded(io::Problem problem, const char* tool) {
    if (problem.cause != io::Cause::others_file) return problem;
    problem.reason = std::string("it is another user's, and its holder is gone, but ") + tool +
                     " may not remove it from this shared folder: ask its owner to remove it, or work in a folder "
                     "of your own";
    problem.cause = io::Cause::other;
    return problem;
}

}  // namespace

io::Problem wait_for_lock(const char* tool, const std::function<io::Result<platform::Attempt>()>& try_once,
                          const LockClock& clock) {
    bool told = false;
    for (;;) {
        io::Result<platform::Attempt> tried = try_once();
        if (tried.value != platform::Attempt::held) return worded(std::move(tried.problem), tool);
        const std::chrono::steady_clock::duration waited = clock.waited();
        // Looked at only after a try, so even a spent clock allows one. At 29.9 seconds it still
        // pauses and tries again; at 30 it gives up.
        if (waited >= std::chrono::seconds(lock_wait_limit_seconds)) return given_up(std::move(tried.problem), tool);
        if (!told && waited >= std::chrono::seconds(1)) {
            told = true;
            platform::print_error(io::message(tool, {"", 0, "waiting for another run in " + platform::folder_of(".")}));
        }
        clock.pause();
    }
}

io::Problem lock_folder(platform::FolderLock& lock, const char* tool) {
    // The caller's object holds the lock after this returns, so it must outlive the work that the
    // lock guards.
    return wait_for_lock(tool, [&lock] { return lock.try_acquire(); });
}

}  // namespace programs
