// lane_split: splits the word image "data.hex" into the lane images "data1.hex" to "data4.hex".
// This file opens the files, puts the new lane images in place all together or not at all,
// and prints the messages.
#include "common/images.h"
#include "platform/platform.h"
#include "split/split.h"

#include <array>
#include <string>
#include <vector>

namespace {

constexpr char tool[] = "lane_split";

// One lane image on its way into place.
struct Lane {
    const char* name = nullptr;
    platform::Target target;
    std::string temporary;  // the new image, until it takes the target's place
    std::string backup;     // the old image, until all four new ones are in place
    bool old_kept = false;  // the old image is in `backup` and no longer in the target's place
    bool placed = false;    // the new image is in the target's place

    // The problem of a call for this lane, told of the lane.
    io::Problem problem(const io::Problem& failed) const { return {name, 0, failed.reason}; }
    io::Problem problem(const std::string& reason) const { return {name, 0, reason}; }
};

// Writes `text` to a new temporary file beside the lane's target, with the target's mode.
io::Problem write_temporary(Lane& lane, const std::string& text) {
    platform::File file;
    io::Problem problem = file.create_beside(lane.target.path, ".tmp", lane.temporary);
    if (!problem) problem = file.write(text.data(), text.size());
    const io::Problem closed = file.close();
    if (!problem) problem = closed;
    if (!problem && lane.target.exists) problem = platform::copy_mode(lane.target, lane.temporary);
    return lane.problem(problem);
}

// Keeps the old image aside, under a name of its own, and puts the new one in its place.
io::Problem put_in_place(Lane& lane) {
    if (lane.target.exists && platform::exchange(lane.temporary, lane.target.path)) {
        lane.backup = std::move(lane.temporary);  // which now holds the old image
        lane.temporary.clear();
        lane.old_kept = lane.placed = true;
        return {};
    }
    if (lane.target.exists) {
        bool moved = false;
        if (const io::Problem problem = platform::keep_aside(lane.target.path, lane.backup, moved)) {
            return lane.problem(problem);
        }
        lane.old_kept = moved;  // a link leaves the old image in its place until the new one comes
    }
    if (const io::Problem problem = platform::replace(lane.temporary, lane.target.path)) return lane.problem(problem);
    lane.temporary.clear();
    lane.placed = true;
    lane.old_kept = lane.target.exists;  // from here on the old image is only in `backup`
    return {};
}

// Undoes put_in_place(): the old image, or none if there was none, is back in its place.
io::Problem take_back(Lane& lane) {
    if (lane.old_kept) {
        const io::Problem problem = platform::replace(lane.backup, lane.target.path);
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
    const io::Problem problem = platform::remove(lane.target.path);
    return lane.problem(problem ? "its new image could not be taken back (" + problem.reason + ")" : "");
}

// Puts the four new images in place, or, if any cannot be, none: those already placed are
// taken back. The problem that stopped it comes first in `problems`, then any undo that failed.
void put_all_in_place(std::array<Lane, 4>& lanes, std::vector<io::Problem>& problems) {
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        io::Problem problem = put_in_place(lanes[k]);
        if (!problem) continue;
        problems.push_back(std::move(problem));
        for (std::size_t back = k + 1; back-- > 0;) {
            if (io::Problem lost = take_back(lanes[back])) problems.push_back(std::move(lost));
        }
        return;
    }
}

// Removes what is left of temporaries and old images once the run is over.
void clean_up(const std::array<Lane, 4>& lanes, std::vector<io::Problem>& warnings) {
    for (const Lane& lane : lanes) {
        for (const std::string* path : {&lane.temporary, &lane.backup}) {
            if (path->empty()) continue;
            if (const io::Problem problem = platform::remove(*path)) {
                warnings.push_back({*path, 0, "warning: could not be removed: " + problem.reason});
            }
        }
    }
}

int run() {
    platform::File word_image;
    if (const io::Problem problem = word_image.open(io::word_image_name)) return platform::report(tool, problem);
    const lane_split::Split split = lane_split::split(word_image);
    if (split.problem) return platform::report(tool, split.problem);

    std::array<Lane, 4> lanes;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        lanes[k].name = io::lane_names[k];
        lanes[k].target = platform::write_target(io::lane_names[k]);
        if (lanes[k].target.error) return platform::report(tool, lanes[k].problem(lanes[k].target.error));
    }

    // From the first temporary file to the last old image removed, an interruption waits; the
    // messages wait too, so that a closed standard error cannot end the run half done.
    std::vector<io::Problem> problems, warnings;
    {
        platform::Uninterrupted hold;
        for (std::size_t k = 0; k < lanes.size() && problems.empty(); ++k) {
            if (io::Problem problem = write_temporary(lanes[k], split.lanes[k])) problems.push_back(std::move(problem));
        }
        if (problems.empty()) put_all_in_place(lanes, problems);
        clean_up(lanes, warnings);
    }
    for (const io::Problem* warning : {&split.more_words, &split.unsplit}) {
        if (*warning && problems.empty()) warnings.push_back(*warning);
    }
    for (const std::vector<io::Problem>* list : {&problems, &warnings}) {
        for (const io::Problem& problem : *list) platform::print_error(io::message(tool, problem));
    }
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main() {
    platform::start();
    return run();
}
