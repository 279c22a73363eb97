// lane_split: splits the word image "data.hex" into the lane images "data1.hex" to "data4.hex".
// This file takes the folder's lock, opens the word image, has the new lane images put in
// place, and prints the messages.
#include "common/arguments.h"
#include "common/images.h"
#include "platform/platform.h"
#include "programs/console.h"
#include "programs/lock.h"
#include "programs/opened.h"
#include "split/recover.h"
#include "split/replace.h"
#include "split/split.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char tool[] = "lane_split";
// Why the word image must be a file: a device or a FIFO may never end.
constexpr char word_image_why[] = "lane_split reads a saved word image";

// Splits the word image and puts its lane images in place through `files`: what there is to
// tell of it.
lane_split::Replaced split_and_replace(platform::FileSystem& files) {
    platform::File word_image;
    if (io::Problem problem = word_image.open(io::word_image_name)) {
        return {{programs::opening_problem(std::move(problem), word_image_why)}, {}};
    }
    lane_split::Split split = lane_split::split(word_image);
    if (split.problem) return {{std::move(split.problem)}, {}};

    lane_split::Replaced replaced = lane_split::replace_lanes(files, split.lanes);
    if (replaced.problems.empty()) {
        for (io::Problem& warning : lane_split::warnings(split)) replaced.warnings.push_back(std::move(warning));
        replaced.words = split.words;
    }
    return replaced;
}

// The word image and the four lane images must be five files: a lane image that is another of
// them under a second name (a link, a hard link) would be written over by the other's image,
// or write over the word image. The later name of the first such pair is the problem.
io::Problem aliased() {
    const char* const names[] = {io::word_image_name, io::lane_names[0], io::lane_names[1], io::lane_names[2],
                                 io::lane_names[3]};
    platform::FileIdentity files[std::size(names)];
    for (std::size_t n = 0; n < std::size(names); ++n) files[n] = platform::identify(names[n]);
    for (std::size_t later = 1; later < std::size(names); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!platform::same_file(files[earlier], files[later])) continue;
            return {names[later], 0,
                    std::string("it is the same file as ") + names[earlier] +
                        ", by a link or a second name: lane_split needs five files, the word image and four "
                        "lane images of their own"};
        }
    }
    return {};
}

// What a run came to: the recovery of a run before it that was stopped, and the replacement.
struct Outcome {
    io::Problem notice;                 // of a stopped run finished or undone, if any
    std::vector<io::Problem> warnings;  // of files that the recovery kept
    lane_split::Replaced replaced;
};

// Runs in one folder hold its lock in turn, from before the word image is read until the last
// lane image is in place: the lanes of each are those of the word image it read, and no run's
// undo takes back what another put in place. A run that was stopped halfway is finished or undone first.
// An interruption is deferred from the lock's taking to its release, so that the lock file is
// gone with the run.
Outcome split_in_lock() {
    platform::FolderLock lock;
    if (io::Problem problem = programs::lock_folder(lock, tool)) return {{}, {}, {{std::move(problem)}, {}}};
    const platform::DeferredSignals deferred;
    platform::HostFileSystem files;
    lane_split::Recovery recovery = lane_split::recover(files);
    Outcome outcome{std::move(recovery.notice), std::move(recovery.warnings), {}};
    if (recovery.problem) {
        outcome.replaced.problems.push_back(std::move(recovery.problem));
    } else if (io::Problem problem = aliased()) {
        outcome.replaced.problems.push_back(std::move(problem));
    } else {
        outcome.replaced = split_and_replace(files);
    }
    lock.release();
    return outcome;
}

int run() {
    // The messages wait until the replacement is over, so that a closed standard error cannot
    // end the run half done, and until the lock is let go of, so that a standard error that nobody
    // reads keeps no other run waiting.
    const Outcome outcome = split_in_lock();
    const lane_split::Replaced& replaced = outcome.replaced;
    if (outcome.notice) platform::print_error(io::message(tool, outcome.notice));
    for (const std::vector<io::Problem>* list : {&outcome.warnings, &replaced.problems, &replaced.warnings}) {
        for (const io::Problem& problem : *list) platform::print_error(io::message(tool, problem));
    }
    if (replaced.notice) platform::print_error(io::message(tool, replaced.notice));
    // A window of its own closes with the run: nothing else there would show that it worked.
    if (replaced.problems.empty() && platform::owns_console_window()) {
        platform::print_error(lane_split::summary(replaced.words, platform::folder_of(".")));
    }
    return replaced.problems.empty() ? 0 : 1;
}

constexpr char usage[] =
    "Usage: lane_split\n"
    "Splits data.hex, a word image (a header line, then a 32-bit word of eight hex digits a line, or a\n"
    "32-bit memory as Logisim saves it), in the current folder into data1.hex to data4.hex, four\n"
    "\"v2.0 raw\" images for Logisim's byte-wide memories, data1.hex the most significant byte of every\n"
    "word. It takes no arguments and replaces the four lane images all together or not at all. The\n"
    "README installed with it tells more.\n";

}  // namespace

int main(int argc, char** argv) {
    platform::start();
    const io::Arguments arguments = io::read_arguments(argc, argv, platform::windows_host);
    if (arguments.asked != io::Arguments::Asked::run) {
        return programs::finish(programs::answer(tool, arguments.asked, usage));
    }
    programs::warn_of_ignored(tool, arguments, "always splits data.hex");
    return programs::finish(run());
}
