#include "split/replace.h"

#include "common/images.h"

namespace lane_split {
namespace {

// One lane image on its way into place.
struct Lane {
    const char* name = nullptr;
    io::Target target;
    std::string temporary;  // the new image, until it takes the target's place
    std::string backup;     // the old image, until all four new ones are in place
    bool old_kept = false;  // the old image is in `backup` and no longer in the target's place
    bool placed = false;    // the new image is in the target's place

    // The problem of a call for this lane, told of the lane.
    io::Problem problem(const io::Problem& failed) const { return {name, 0, failed.reason}; }
    io::Problem problem(const std::string& reason) const { return {name, 0, reason}; }
};

// Holds interruptions back while it exists.
class Hold {
public:
    explicit Hold(Host& host) : host_(host) { host_.hold_interruptions(); }
    ~Hold() { host_.release_interruptions(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Host& host_;
};

// Writes `text` to a new temporary file beside the lane's target, with the target's mode.
io::Problem write_temporary(Host& host, Lane& lane, const std::string& text) {
    io::Problem problem = host.create_beside(lane.target.path, ".tmp", lane.temporary);
    if (problem) return lane.problem(problem);
    problem = host.write(text);
    const io::Problem closed = host.close();
    if (!problem) problem = closed;
    if (!problem && lane.target.exists) problem = host.copy_mode(lane.target, lane.temporary);
    return lane.problem(problem);
}

// Keeps the old image aside, under a name of its own, and puts the new one in its place.
io::Problem put_in_place(Host& host, Lane& lane) {
    if (lane.target.exists && host.exchange(lane.temporary, lane.target.path)) {
        lane.backup = std::move(lane.temporary);  // which now holds the old image
        lane.temporary.clear();
        lane.old_kept = lane.placed = true;
        return {};
    }
    if (lane.target.exists) {
        bool moved = false;
        if (const io::Problem problem = host.keep_aside(lane.target.path, lane.backup, moved)) {
            return lane.problem(problem);
        }
        lane.old_kept = moved;  // a link leaves the old image in its place until the new one comes
    }
    if (const io::Problem problem = host.replace(lane.temporary, lane.target.path)) return lane.problem(problem);
    lane.temporary.clear();
    lane.placed = true;
    lane.old_kept = lane.target.exists;  // from here on the old image is only in `backup`
    return {};
}

// Undoes put_in_place(): the old image, or none if there was none, is back in its place. What
// is in the lane's place is replaced only if this run put it there: an old image that was moved
// off for a new one that never came goes back only to an empty place, not over a file that
// another program put there meanwhile (on Windows, perhaps the file that kept the new one out).
io::Problem take_back(Host& host, Lane& lane) {
    if (lane.old_kept) {
        const io::Problem problem = lane.placed ? host.replace(lane.backup, lane.target.path)
                                                : host.move_to_free_name(lane.backup, lane.target.path);
        if (!problem) {
            lane.backup.clear();
            return {};
        }
        const io::Problem lost =
            lane.problem("its old image could not be put back (" + problem.reason + "): it is in " + lane.backup);
        lane.backup.clear();  // the only copy of the old image: it stays
        return lost;
    }
    if (!lane.placed) return {};
    const io::Problem problem = host.remove(lane.target.path);
    return lane.problem(problem ? "its new image could not be taken back (" + problem.reason + ")" : "");
}

// Puts the four new images in place, or, if any cannot be, none: those already placed are
// taken back. The problem that stopped it comes first in `problems`, then any undo that failed.
void put_all_in_place(Host& host, std::array<Lane, 4>& lanes, std::vector<io::Problem>& problems) {
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        io::Problem problem = put_in_place(host, lanes[k]);
        if (!problem) continue;
        problems.push_back(std::move(problem));
        for (std::size_t back = k + 1; back-- > 0;) {
            if (io::Problem lost = take_back(host, lanes[back])) problems.push_back(std::move(lost));
        }
        return;
    }
}

// Removes what is left of temporaries and old images once the run is over.
void clean_up(Host& host, const std::array<Lane, 4>& lanes, std::vector<io::Problem>& warnings) {
    for (const Lane& lane : lanes) {
        for (const std::string* path : {&lane.temporary, &lane.backup}) {
            if (path->empty()) continue;
            if (const io::Problem problem = host.remove(*path)) {
                warnings.push_back({*path, 0, "warning: could not be removed: " + problem.reason});
            }
        }
    }
}

}  // namespace

Replaced replace_lanes(Host& host, const std::array<std::string, 4>& images) {
    Replaced replaced;
    std::array<Lane, 4> lanes;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        lanes[k].name = io::lane_names[k];
        lanes[k].target = host.write_target(io::lane_names[k]);
        if (lanes[k].target.error) {
            replaced.problems.push_back(lanes[k].problem(lanes[k].target.error));
            return replaced;
        }
    }
    // From the first temporary file to the last old image removed, an interruption waits.
    const Hold hold(host);
    for (std::size_t k = 0; k < lanes.size() && replaced.problems.empty(); ++k) {
        if (io::Problem problem = write_temporary(host, lanes[k], images[k])) {
            replaced.problems.push_back(std::move(problem));
        }
    }
    if (replaced.problems.empty()) put_all_in_place(host, lanes, replaced.problems);
    clean_up(host, lanes, replaced.warnings);
    return replaced;
}

}  // namespace lane_split
