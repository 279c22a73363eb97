// The replacement of the four lane images, all or nothing: the new images are written to
// temporary files beside the old ones and put in their places all together, or, when any
// step fails, not at all. An old image that a new file could not replace with all that a
// shell's redirect keeps (its owner, its group) is written into instead, its content copied
// aside first, so that it can be written back. Every call to the file system goes through a
// Host, so that this unit touches none itself.
#pragma once

#include "common/problem.h"
#include "common/target.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lane_split {

// What the replacement needs of the host: its file system, one call each, as platform.h
// describes them, and a hold on interruptions. A call that can fail returns its problem,
// with the system's reason.
class Host {
public:
    virtual ~Host() = default;

    // The file that writing to the lane image `name` must reach.
    virtual io::Target write_target(const std::string& name) = 0;
    // Creates a new file beside `stem`, named STEM.TAG-N.SUFFIX, and tells its name in `path`
    // (empty on a failure). It is the file that write(), copy_attributes() and close() act on,
    // until the next.
    virtual io::Problem create_beside(const std::string& stem, const char* suffix, std::string& path) = 0;
    virtual io::Problem write(const std::string& text) = 0;
    // Gives the file created last what a shell's redirect keeps of `model`, an existing target
    // that is not written in place: its owner, group, ACL and mode, as far as the host has them.
    virtual io::Problem copy_attributes(const io::Target& model) = 0;
    virtual io::Problem close() = 0;
    // Copies the existing file `path` into a new file beside it, told in `kept`. On a failure
    // `kept`, if not empty, names a file to remove.
    virtual io::Problem copy_aside(const std::string& path, std::string& kept) = 0;
    // Writes `text` into the existing file `path`, emptied first, so that it keeps all that it
    // has but its content. `changed` tells whether it was emptied, also on a failure.
    virtual io::Problem write_in_place(const std::string& path, const std::string& text, bool& changed) = 0;
    // Writes the content of `kept` back into the existing file `path`, emptied first.
    virtual io::Problem put_back_in_place(const std::string& kept, const std::string& path) = 0;
    // Swaps two files in one step; false, with nothing changed, where that cannot be done.
    virtual bool exchange(const std::string& a, const std::string& b) = 0;
    // A name beside `stem`, STEM.TAG-N.SUFFIX, that nothing has now, for keep_aside(); empty
    // where none is free.
    virtual std::string free_name_beside(const std::string& stem, const char* suffix) = 0;
    // Gives the file at `path` the second name `kept`, which nothing may have: a hard link,
    // which leaves it in its place, or else a file reserved under that name for it to be moved
    // onto with replace(), which `reserved` tells. On a failure nothing has that name.
    virtual io::Problem keep_aside(const std::string& path, const std::string& kept, bool& reserved) = 0;
    // Puts `from` in the place of `to`, which may exist.
    virtual io::Problem replace(const std::string& from, const std::string& to) = 0;
    // Moves `from` to `to` only where nothing has that name; fails, changing nothing, where
    // something does, and then sets `taken`.
    virtual io::Problem move_to_free_name(const std::string& from, const std::string& to, bool& taken) = 0;
    virtual io::Problem remove(const std::string& path) = 0;
    // The io::digest_of() of the text of the file at `path`, its lines ended by '\n' whatever
    // the host made of them; `exists` is false where nothing has that name.
    virtual io::Problem hash_of(const std::string& path, std::uint64_t& hash, bool& exists) = 0;
    // Creates the run's journal, io::journal_name, only where there is none, and writes `text`
    // to it; on a failure no journal of this run's is left. add_to_journal() writes more,
    // close_journal() closes it.
    virtual io::Problem start_journal(const std::string& text) = 0;
    virtual io::Problem add_to_journal(const std::string& text) = 0;
    virtual io::Problem close_journal() = 0;
    // Reads a journal that a run left in the folder; `found` is false where there is none.
    virtual io::Problem read_journal(std::string& text, bool& found) = 0;
    // A number of this process's, for its journal: its process ID.
    virtual long process_number() = 0;
    // Whether the process that wrote a journal, by that number, runs still: its run is not over.
    virtual bool still_running(long process) = 0;
    // Between these two an interruption of the process waits, so that what is done in between
    // is never left half done.
    virtual void hold_interruptions() = 0;
    virtual void release_interruptions() = 0;
};

// What a replacement came to.
struct Replaced {
    // Empty when the four new images are in place. Otherwise the problem that stopped the
    // replacement comes first, named by its lane image, then each undo that failed too.
    std::vector<io::Problem> problems;
    // Files of the run's own that could not be removed once it was over.
    std::vector<io::Problem> warnings;
    // The words in each new image, for the program to tell: the replacement leaves it 0.
    int words = 0;
};

// Puts `images`, the text of the four lane images, lane 1 first, in the places of
// io::lane_names: all four, or none, and then nothing of the run is left beside them but what
// a problem or a warning names. Interruptions wait from the first file created to the last
// removed. From before the first rename until the run is over its journal is in the folder, for
// recover() to finish or undo the run if it is stopped all the same.
Replaced replace_lanes(Host& host, const std::array<std::string, 4>& images);

}  // namespace lane_split
