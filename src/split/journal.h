// The journal of a run of lane_split: what it is about to do to the lane images, written to the
// folder before the run makes any file of its own and removed once the run is over. A run that finds one left
// behind knows that the run that wrote it was stopped halfway (killed, or a console window
// closed), and from it which files to look at to finish or undo that run.
//
// The journal is written whole to a file of its own beside it and then moved to its name; each
// entry after that is added at its end in one write of a few bytes. A run that is killed leaves
// a whole journal or none, and each entry whole or not begun (but for one that falls across two
// pages of the file), so that one that cannot be read is told of, never taken for none: a power
// cut, or a change made since, are the likelier causes. Nothing is synced to the disk: after a power cut the journal
// may be empty or tell less than the renames did.
//
// It is text: a line "lane_split journal 4", a line "process PID", a line for each lane with every
// name the run makes for it, and "prepared", written before any of those files exists. Then an
// entry for each step, recorded before it is taken: "begun" once every temporary and copy is
// whole, "writing K" before an image is written in place and "written K" once it is, and "placed"
// once all four new images are in place. Names are written as LENGTH:BYTES, so that any byte a
// name may hold is kept.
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
    std::string backup;          // the old image's second name: a link, where it is moved (reserved
                                 // first), or the copy of a target written in place
    bool writing = false;        // the run began to write the new image into the target
    bool written = false;        // and the target held all of it then
};

struct Journal {
    long process = 0;  // the run's process ID, for its message
    std::array<LaneRecord, 4> lanes;
    bool begun = false;   // every temporary and copy was whole, and lanes may have changed since
    bool placed = false;  // all four new images were in place
};

// The text of a journal as `journal` tells, prepared, and begun where it is: a run writes it
// prepared.
std::string journal_start(const Journal& journal);

// The entry that records that every temporary and copy is whole: lanes may change from here on.
extern const char begun_entry[];

// The entries that record that lane `lane`'s new image is about to be written into its target,
// and that it is.
std::string writing_entry(std::size_t lane);
std::string written_entry(std::size_t lane);

// The entry that records that all four new images are in place.
extern const char placed_entry[];

// Reads a journal's text into `journal`; false where it is not a whole journal as a run writes
// one.
bool read_journal(const std::string& text, Journal& journal);

// The most bytes a journal can have: room for four names a lane (it holds three), none longer
// than a path may be.
constexpr std::size_t journal_limit = 4 * 4 * (4096 + 64) + 1024;

// Creates the journal, `journal` prepared, written whole to a free name beside it and moved to
// its name only where nothing has that; on a failure no journal of this run's is left.
io::Problem create_journal(platform::FileSystem& files, const Journal& journal);

// Adds an entry at the journal's end. A failure may leave none of it there, part of it (then the
// journal reads as not whole), or all of it (where only the file's close failed).
io::Problem add_to_journal(platform::FileSystem& files, const std::string& entry);

// The problem of a journal that is not one that a run of lane_split left, as `what` tells: the
// lane images it may have left part old, part new, and the files beside them that may hold old
// images, are left for the user to check.
io::Problem unreadable(platform::FileSystem& files, const std::string& what);

// The text of a journal that a run left in the folder; none where there is none. Only a
// journal of this user's own is read: one that another user wrote, or planted, could name any
// file that this user may write, for the recovery to replace or remove. One that is no file (a
// link, even one that leads nowhere) or larger than any journal is a problem.
io::Result<std::optional<std::string>> read_journal_file(platform::FileSystem& files);

}  // namespace lane_split
