// lane_join: joins the lane images "data1.hex" to "data4.hex" back into 32-bit words, written
// to standard output as a word image. This file opens the files and prints the messages.
#include "common/arguments.h"
#include "common/images.h"
#include "join/join.h"
#include "platform/platform.h"
#include "programs/console.h"
#include "programs/lock.h"
#include "programs/opened.h"
#include "split/recover.h"

#include <array>
#include <string>
#include <utility>

namespace {

constexpr char tool[] = "lane_join";
constexpr char output_name[] = "standard output";
// Why a lane must be a file: a device may never end, and a lane whose first line is longer than
// a block is read again from its start, which a FIFO cannot be.
constexpr char lane_why[] = "lane_join reads a saved memory image";

// Finishes or undoes a run of lane_split that was stopped halfway, and says so; its problem,
// where it cannot be. Interruptions are deferred meanwhile.
io::Problem recover() {
    const platform::DeferredSignals deferred;
    platform::HostFileSystem files;
    lane_split::Recovery recovery = lane_split::recover(files);
    if (recovery.notice) platform::print_error(io::message(tool, recovery.notice));
    for (const io::Problem& warning : recovery.warnings) platform::print_error(io::message(tool, warning));
    return std::move(recovery.problem);
}

// Reads the lanes in the folder's lock, so that no run of lane_split replaces them meanwhile:
// the words are those of one set of lane images. A run of lane_split that was stopped halfway
// is finished or undone first, so that they are not those of two. The lock is let go of once
// the lanes are read: a standard output that nobody reads keeps no other run waiting.
int run() {
    platform::FolderLock lock;
    if (io::Problem problem = programs::lock_folder(lock, tool)) return programs::report(tool, problem);
    if (io::Problem problem = recover()) return programs::report(tool, problem);
    std::array<platform::File, 4> files;
    lane_join::Lanes lanes{};
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (io::Problem opened = files[k].open(io::lane_names[k])) {
            io::Problem problem = programs::opening_problem(std::move(opened), lane_why);
            if (problem.cause == io::Cause::no_such_name) {
                problem.reason += ": lane_join joins four memories saved as data1.hex to data4.hex";
            }
            return programs::report(tool, problem);
        }
        lanes[k] = &files[k];
    }

    // Every lane is read through before the first word is written, so that a bad image gives
    // a message and no output at all.
    platform::LargePages slabs(4 * std::size_t{forms::max_cells});
    const lane_join::Read read = lane_join::read_lanes(lanes, forms::Scanner::on, &slabs);
    lock.release();
    if (read.problem) return programs::report(tool, read.problem);

    platform::File words = platform::File::standard_output();
    if (const io::Problem problem = lane_join::write_words(read, words, output_name)) {
        return programs::report(tool, problem);
    }
    if (const io::Problem problem = words.close()) return programs::report(tool, problem);
    return 0;
}

constexpr char usage[] =
    "Usage: lane_join\n"
    "Joins data1.hex to data4.hex, four byte-wide memories saved from Logisim or Logisim-evolution in any of\n"
    "their text formats, in the current folder back into 32-bit words, data1.hex the most significant byte,\n"
    "and writes them to standard output as a word image. It takes no arguments. The manual page\n"
    "lane_join(1) (lane_join.html on Windows) holds every rule and message, and the README installed\n"
    "with it tells more.\n";

}  // namespace

int main(int argc, char** argv) {
    platform::Started started = platform::start();
    const io::Arguments arguments = io::read_arguments(argc, argv, platform::windows_host);
    if (arguments.asked != io::Arguments::Asked::run) {
        return programs::finish(programs::answer(tool, arguments.asked, usage));
    }
    programs::warn_of_ignored(tool, arguments, "always joins data1.hex to data4.hex");
    // The words would go nowhere: the lanes are not even read.
    if (started.output) {
        started.output.reason +=
            ": it was closed when lane_join started, and the words go there: send them to a file "
            "(lane_join > words.hex)";
        return programs::finish(programs::report(tool, started.output));
    }
    return programs::finish(run());
}
