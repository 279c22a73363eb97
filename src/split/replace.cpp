#include "split/replace.h"

#include "common/fingerprint.h"
#include "common/images.h"
#include "split/journal.h"

namespace lane_split {
namespace {

// One lane image on its way into place.
struct Lane {
    std::size_t number = 0;  // from 0, for lane 1
    const char* name = nullptr;
    io::Target target;
    std::string temporary;  // the new image, until it takes the target's place
    std::string backup;     // the old image, until all four new ones are in place
    bool old_kept = false;  // the old image is in `backup` and no longer in the target's place
    bool placed = false;    // the new image is in the target's place
    bool changed = false;   // the target, written in place, no longer holds the old image

    // The problem of a call for this lane, told of the lane; one of its folder stays one.
    io::Problem problem(const io::Problem& failed) const {
        return failed.of_folder() ? failed : io::Problem{name, 0, failed.reason};
    }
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

// Makes ready what put_in_place() needs: for a target written in place, a copy of its old
// content beside it; for any other, the new image in a temporary file beside it, with what a
// shell's redirect would have kept of the target.
io::Problem prepare(Host& host, Lane& lane, const std::string& text) {
    if (lane.target.in_place) return lane.problem(host.copy_aside(lane.target.path, lane.backup));
    io::Problem problem = host.create_beside(lane.target.path, ".tmp", lane.temporary);
    if (problem) return lane.problem(problem);
    problem = host.write(text);
    if (!problem && lane.target.exists) problem = host.copy_attributes(lane.target);
    const io::Problem closed = host.close();
    if (!problem) problem = closed;
    return lane.problem(problem);
}

// Puts the new image where no lane image was: only while the name is still free. A file that
// another program saved there meanwhile (the simulator, a memory saved under the lane's name) is
// taken for the lane's old image from then on, and kept, so that an undo puts it back; false
// where that cannot be, with its problem.
bool move_to_free_place(Host& host, Lane& lane, io::Problem& problem) {
    bool taken = false;
    problem = host.move_to_free_name(lane.temporary, lane.target.path, taken);
    if (!problem) {
        lane.temporary.clear();
        lane.placed = true;
        return true;
    }
    if (!taken) return false;
    const io::Target appeared = host.write_target(lane.name);
    if (appeared.error) problem = appeared.error;
    if (appeared.exists && !appeared.error && !appeared.in_place) {
        lane.target = appeared;
        problem = {};
    }
    return false;
}

// Keeps the old image under a second name, which the journal records before it is made: by a
// link, which leaves the old image in its place until the new one comes, or by moving it to a
// name reserved for it.
io::Problem keep_old_image(Host& host, Lane& lane) {
    const std::string kept = host.free_name_beside(lane.target.path, ".old");
    if (kept.empty()) return lane.problem("no name beside it is free for its old image");
    if (const io::Problem problem = host.add_to_journal(aside_entry(lane.number, kept))) return problem;
    bool reserved = false;
    if (const io::Problem problem = host.keep_aside(lane.target.path, kept, reserved)) return lane.problem(problem);
    lane.backup = kept;
    if (!reserved) return {};
    if (const io::Problem problem = host.replace(lane.target.path, lane.backup)) return lane.problem(problem);
    lane.old_kept = true;
    return {};
}

// Puts the new image `text` in the target's place: written into it, or else by keeping the old
// image aside, under a name of its own, and moving the new one there.
io::Problem put_in_place(Host& host, Lane& lane, const std::string& text) {
    if (lane.target.in_place) return lane.problem(host.write_in_place(lane.target.path, text, lane.changed));
    if (!lane.target.exists) {
        io::Problem problem;
        if (move_to_free_place(host, lane, problem) || problem) return lane.problem(problem);
    }
    if (lane.target.exists && host.exchange(lane.temporary, lane.target.path)) {
        lane.backup = std::move(lane.temporary);  // which now holds the old image
        lane.temporary.clear();
        lane.old_kept = lane.placed = true;
        return {};
    }
    if (lane.target.exists) {
        if (const io::Problem problem = keep_old_image(host, lane)) return problem;
    }
    if (const io::Problem problem = host.replace(lane.temporary, lane.target.path)) return lane.problem(problem);
    lane.temporary.clear();
    lane.placed = true;
    lane.old_kept = lane.target.exists;  // from here on the old image is only in `backup`
    return {};
}

// The problem of an old image that `failed` kept from its place: it stays in `backup`, the
// only copy of it, which is no longer removed.
io::Problem lost(Lane& lane, const io::Problem& failed) {
    io::Problem problem =
        lane.problem("its old image could not be put back (" + failed.reason + "): it is in " + lane.backup);
    lane.backup.clear();
    return problem;
}

// Undoes put_in_place(): the old image, or none if there was none, is back in its place. One
// written back in place is still kept aside, until the run is over. What is in the lane's place
// is replaced only if this run put it there: an old image that was moved off for a new one that
// never came goes back only to an empty place, not over a file that another program put there
// meanwhile (on Windows, perhaps the file that kept the new one out).
io::Problem take_back(Host& host, Lane& lane) {
    if (lane.changed) {
        const io::Problem problem = host.put_back_in_place(lane.backup, lane.target.path);
        return problem ? lost(lane, problem) : io::Problem{};
    }
    if (lane.old_kept) {
        bool taken = false;
        const io::Problem problem = lane.placed ? host.replace(lane.backup, lane.target.path)
                                                : host.move_to_free_name(lane.backup, lane.target.path, taken);
        if (problem) return lost(lane, problem);
        lane.backup.clear();
        return {};
    }
    if (!lane.placed) return {};
    const io::Problem problem = host.remove(lane.target.path);
    return lane.problem(problem ? "its new image could not be taken back (" + problem.reason + ")" : "");
}

// Takes back lanes `count` - 1 down to 0, each problem of which is added to `problems`.
void take_all_back(Host& host, std::array<Lane, 4>& lanes, std::size_t count, std::vector<io::Problem>& problems) {
    for (std::size_t back = count; back-- > 0;) {
        if (io::Problem lost = take_back(host, lanes[back])) problems.push_back(std::move(lost));
    }
}

// Puts the four new images in place, or, if any cannot be, none: those already placed are
// taken back. The problem that stopped it comes first in `problems`, then any undo that failed.
// The replacement is done once the journal says so.
void put_all_in_place(Host& host, std::array<Lane, 4>& lanes, const std::array<std::string, 4>& images,
                      std::vector<io::Problem>& problems) {
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        io::Problem problem = put_in_place(host, lanes[k], images[k]);
        if (!problem) continue;
        problems.push_back(std::move(problem));
        take_all_back(host, lanes, k + 1, problems);
        return;
    }
    if (io::Problem problem = host.add_to_journal(placed_entry)) {
        problems.push_back(std::move(problem));
        take_all_back(host, lanes, lanes.size(), problems);
    }
}

// What the journal tells before the first rename: the lanes as prepare() left them.
Journal journal_of(Host& host, const std::array<Lane, 4>& lanes, const std::array<std::string, 4>& images) {
    Journal journal;
    journal.process = host.process_number();
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        LaneRecord& record = journal.lanes[k];
        record.target = lanes[k].target.path;
        record.existed = lanes[k].target.exists;
        record.in_place = lanes[k].target.in_place;
        record.new_hash = io::digest_of(images[k].data(), images[k].size());
        record.temporary = lanes[k].temporary;
        if (record.in_place) record.copy = lanes[k].backup;
    }
    return journal;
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

// Starts the journal and then puts the four new images in place, as put_all_in_place() does;
// false, with the journal's problem, where it could not be started and nothing was done.
bool put_all_in_place_journaled(Host& host, std::array<Lane, 4>& lanes, const std::array<std::string, 4>& images,
                                std::vector<io::Problem>& problems) {
    io::Problem problem = host.start_journal(journal_start(journal_of(host, lanes, images)));
    if (problem) {
        problems.push_back(std::move(problem));
        return false;
    }
    put_all_in_place(host, lanes, images, problems);
    return true;
}

// Closes and removes the journal once the run is over. A journal that cannot be removed is warned
// of: the next run takes it for one of a run that was stopped, and finds its lanes all new (or
// all old) already.
void end_journal(Host& host, std::vector<io::Problem>& warnings) {
    host.close_journal();  // what the close might lose matters no more once the file is gone
    if (const io::Problem problem = host.remove(io::journal_name)) {
        warnings.push_back({io::journal_name, 0, "warning: could not be removed: " + problem.reason});
    }
}

}  // namespace

Replaced replace_lanes(Host& host, const std::array<std::string, 4>& images) {
    Replaced replaced;
    std::array<Lane, 4> lanes;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        lanes[k].number = k;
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
        if (io::Problem problem = prepare(host, lanes[k], images[k])) {
            replaced.problems.push_back(std::move(problem));
        }
    }
    const bool journal =
        replaced.problems.empty() && put_all_in_place_journaled(host, lanes, images, replaced.problems);
    clean_up(host, lanes, replaced.warnings);
    if (journal) end_journal(host, replaced.warnings);
    return replaced;
}

}  // namespace lane_split
