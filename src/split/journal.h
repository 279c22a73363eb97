// The journal of a run of lane_split: what it is about to do to the lane images, written to the
// folder before its first rename and removed once the run is over. A run that finds one left
// behind knows that the run that wrote it was stopped halfway (killed, or a console window
// closed), and from it which files to look at to finish or undo that run. Nothing is synced to
// the disk: after a power cut the journal may not tell what the renames did.
//
// It is text: a line "lane_split journal 1", a line "process PID", a line for each lane, and
// "begun"; then a line "aside K NAME" for each old image kept aside, before it is moved, and
// "placed" once all four new images are in place. Names are written as LENGTH:BYTES, so that any
// byte a name may hold is kept.
#pragma once

#include "common/problem.h"
#include "platform/file_system.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lane_split {

// What the journal tells of one lane.
struct LaneRecord {
    std::string target;          // the file that the lane's new image goes to
    bool existed = false;        // it held an old image when the run began
    bool in_place = false;       // the new image is written into it, its old content copied first
    std::uint64_t new_hash = 0;  // the io::digest_of() of the new image
    std::string temporary;       // the new image, beside the target; after an exchange, the old one
    std::string copy;            // the copy of the old content of a target written in place
    std::string aside;           // the old image's other name: a link to it, or where it was moved
};

struct Journal {
    long process = 0;  // the run's process ID, for its message
    std::array<LaneRecord, 4> lanes;
    bool placed = false;  // all four new images were in place
};

// The text that starts a journal, before the first rename.
std::string journal_start(const Journal& journal);

// The entry that records `name` as the other name of lane `lane`'s old image.
std::string aside_entry(std::size_t lane, const std::string& name);

// The entry that records that all four new images are in place.
extern const char placed_entry[];

// Reads a journal's text into `journal`; false where its start is not whole (its run was stopped
// while writing it, before any rename). An entry cut short at the end is no entry: its step was
// not taken.
bool read_journal(const std::string& text, Journal& journal);

// The journal's file, io::journal_name, while a run writes it.
class JournalFile {
public:
    explicit JournalFile(platform::FileSystem& files) : files_(files) {}

    // Creates the journal, only where there is none, and writes `text` to it; on a failure no
    // journal of this run's is left.
    io::Problem start(const std::string& text);
    // Writes an entry.
    io::Problem add(const std::string& text);
    // Closes the journal and removes it, once the run is over.
    io::Problem remove();

private:
    platform::FileSystem& files_;
    std::unique_ptr<platform::Writer> file_;
};

// The text of a journal that a run left in the folder; none where there is none. Only a
// journal of this user's own is read: one that another user wrote, or planted, could name any
// file that this user may write, for the recovery to replace or remove.
io::Result<std::optional<std::string>> read_journal_file(platform::FileSystem& files);

}  // namespace lane_split
