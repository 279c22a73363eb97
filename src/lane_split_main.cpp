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

#include <algorithm>
#include <cctype>
#include <cstring>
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

// The word image and the four lane images.
constexpr const char* image_names[] = {io::word_image_name, io::lane_names[0], io::lane_names[1], io::lane_names[2],
                                       io::lane_names[3]};

// The files that lane_split keeps in the folder for itself, and what each holds.
struct OwnFile {
    const char* name;
    const char* holds;
};
constexpr OwnFile own_files[] = {{io::journal_name, "its journal"}, {platform::lock_file_name, "the folder's lock"}};

// Whether `path`, where the links of a name end, is the file `own` in this folder, `here`: in
// letters of either case, as a folder may not tell them apart.
bool names_own_file(const std::string& path, const char* own, const platform::FileIdentity& here) {
    const std::string name = path.substr(path.find_last_of(platform::folder_separators()) + 1);
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    const bool same_name = std::equal(name.begin(), name.end(), own, own + std::strlen(own),
                                      [&](char a, char b) { return lower(a) == lower(b); });
    return same_name && platform::same_file(platform::identify(platform::folder_of(path)), here);
}

// An image must not be one of lane_split's own files either: a lane image put in place as the
// journal would be removed with it, and the folder's lock would be written over. A link to the
// journal leads to no file until the run makes one, so where each name's links end is compared
// by its folder and name as well as by the file there.
io::Problem own_file_aliased(platform::FileSystem& files,
                             const platform::FileIdentity (&images)[std::size(image_names)]) {
    const platform::FileIdentity here = platform::identify(".");
    platform::FileIdentity owns[std::size(own_files)];
    for (std::size_t k = 0; k < std::size(own_files); ++k) owns[k] = platform::identify(own_files[k].name);
    for (std::size_t n = 0; n < std::size(image_names); ++n) {
        const std::string end = files.target(image_names[n]).path;
        for (std::size_t k = 0; k < std::size(own_files); ++k) {
            if (!platform::same_file(images[n], owns[k]) && !names_own_file(end, own_files[k].name, here)) continue;
            return {image_names[n], 0,
                    std::string("it is the same file as ") + own_files[k].name +
                        ", by a link or a second name: lane_split keeps " + own_files[k].holds +
                        " there, and needs the word image and four lane images apart from it"};
        }
    }
    return {};
}

// The word image and the four lane images must be five files: a lane image that is another of
// them under a second name (a link, a hard link) would be written over by the other's image,
// or write over the word image. The later name of the first such pair is the problem.
io::Problem aliased(platform::FileSystem& files) {
    platform::FileIdentity identities[std::size(image_names)];
    for (std::size_t n = 0; n < std::size(image_names); ++n) identities[n] = platform::identify(image_names[n]);
    if (io::Problem problem = own_file_aliased(files, identities)) return problem;
    for (std::size_t later = 1; later < std::size(image_names); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!platform::same_file(identities[earlier], identities[later])) continue;
            return {image_names[later], 0,
                    std::string("it is the same file as ") + image_names[earlier] +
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
    } else if (io::Problem problem = aliased(files)) {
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
    "Splits data.hex, a word image (a header line, then a 32-bit word of eight hex digits a line, a\n"
    "32-bit memory as Logisim saves it, or objcopy's Verilog hex of words), in the current folder into\n"
    "data1.hex to data4.hex, four \"v2.0 raw\" images for Logisim's byte-wide memories, data1.hex the\n"
    "most significant byte of every word. It takes no arguments and replaces the four lane images all\n"
    "together or not at all. The manual page lane_split(1) (lane_split.html on Windows) holds every rule\n"
    "and message, and the README installed with it tells how to make data.hex from a program.\n";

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
