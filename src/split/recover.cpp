#include "split/recover.h"

#include "common/images.h"
#include "split/journal.h"

#include <string>
#include <utility>

namespace lane_split {
namespace {

// A file named in the journal, as it is now.
struct Seen {
    std::string path;
    bool exists = false;
    bool is_new = false;  // it holds the lane's new image
};

io::Problem look(Host& host, const std::string& path, const LaneRecord& lane, Seen& seen) {
    seen = {path, false, false};
    if (path.empty()) return {};
    std::uint64_t hash = 0;
    const io::Problem problem = host.hash_of(path, hash, seen.exists);
    seen.is_new = seen.exists && hash == lane.new_hash;
    return problem;
}

// The file that holds the lane's old image, of those that the run kept beside the target: one
// that does not hold the new image, or, where the old image was the same as the new, the one
// that the old image was kept in. Empty where there is none.
std::string old_image(const LaneRecord& lane, const Seen (&beside)[2]) {
    for (const Seen& seen : beside) {
        if (seen.exists && !seen.is_new) return seen.path;
    }
    if (!lane.existed) return "";
    for (const Seen& seen : beside) {
        if (seen.exists) return seen.path;
    }
    return "";
}

// Removes those of the files beside the target that are still there.
io::Problem remove_left(Host& host, const Seen (&beside)[2]) {
    for (const Seen& seen : beside) {
        if (!seen.exists) continue;
        if (io::Problem problem = host.remove(seen.path)) return problem;
    }
    return {};
}

// Puts the lane's old image back, or takes its new image away where it had none. The target
// holds the new image, or the old one (the run was stopped before the new one came, or after it
// was taken back), or nothing (the old image was moved off and the new one had not come).
io::Problem undo(Host& host, const LaneRecord& lane) {
    if (lane.in_place) {
        Seen copy;
        if (io::Problem problem = look(host, lane.copy, lane, copy)) return problem;
        if (!copy.exists) return {};  // written back and removed already
        if (io::Problem problem = host.put_back_in_place(lane.copy, lane.target)) return problem;
        return host.remove(lane.copy);
    }
    Seen target;
    Seen beside[2];
    if (io::Problem problem = look(host, lane.target, lane, target)) return problem;
    if (io::Problem problem = look(host, lane.aside, lane, beside[0])) return problem;
    if (io::Problem problem = look(host, lane.temporary, lane, beside[1])) return problem;
    const std::string old = old_image(lane, beside);
    if ((!target.exists || target.is_new) && !old.empty()) {
        if (io::Problem problem = host.replace(old, lane.target)) return problem;
        for (Seen& seen : beside) seen.exists = seen.exists && seen.path != old;
    } else if (target.is_new && !lane.existed) {
        if (io::Problem problem = host.remove(lane.target)) return problem;
    }
    return remove_left(host, beside);
}

// Removes what the run kept beside the lane's new image, which is in place.
io::Problem finish(Host& host, const LaneRecord& lane) {
    Seen beside[2];
    if (io::Problem problem = look(host, lane.aside, lane, beside[0])) return problem;
    if (io::Problem problem = look(host, lane.in_place ? lane.copy : lane.temporary, lane, beside[1])) return problem;
    return remove_left(host, beside);
}

// The message of a run that was stopped and is now finished or undone.
io::Problem told(const Journal& journal) {
    const std::string run = "a run of lane_split (process " + std::to_string(journal.process) + ") was stopped ";
    return {"", 0,
            journal.placed ? run +
                                 "once its four new lane images were in place: the files it had kept beside them "
                                 "are removed"
                           : run +
                                 "before its four new lane images were all in place: it is undone, and the "
                                 "lane images are as they were before it"};
}

}  // namespace

Recovery recover(Host& host) {
    std::string text;
    bool found = false;
    if (io::Problem problem = host.read_journal(text, found)) return {{}, std::move(problem)};
    if (!found) return {};
    Journal journal;
    const bool begun = read_journal(text, journal);
    // Nothing is left half done, however this is interrupted: the journal stays until the end.
    host.hold_interruptions();
    io::Problem problem;
    for (std::size_t k = 0; begun && k < journal.lanes.size() && !problem; ++k) {
        problem = journal.placed ? finish(host, journal.lanes[k]) : undo(host, journal.lanes[k]);
    }
    if (!problem) problem = host.remove(io::journal_name);
    host.release_interruptions();
    if (problem) {
        problem.reason += ": a run of lane_split that was stopped halfway could not be finished or undone (" +
                          std::string(io::journal_name) + " tells of it, for the next run to try again)";
        return {{}, std::move(problem)};
    }
    // A journal whose start was not whole was left before any rename: there is nothing to tell.
    return {begun ? told(journal) : io::Problem{}, {}};
}

}  // namespace lane_split
