// The replacement's protocol, with its journal (journal.cpp) and its recovery (recover.cpp), keeps
// these invariants, which docs/design.md tells at more length:
//  1. Names first: every name the run makes a file under beside a lane image (each lane's
//     temporary and backup) is chosen and recorded in the journal, "prepared", which takes the
//     journal's name only where nothing has it, before any of those files exists. A journal only
//     prepared names files of new images and copies: no lane changed, unless the journal is
//     behind (its last entries lost), which the recovery tells from the lanes and refuses.
//  2. Write-ahead: no lane changes before the journal's entry "begun" is in it, once every
//     temporary and copy is whole; "writing K" precedes the emptying of a target written in
//     place, and "written K" follows its whole new image.
//  3. The journal is whole before it takes its name, and then changes only by entries added at
//     its end, each in one write of a few bytes, which a kill leaves whole or not begun (but for
//     one that falls across two pages of the file, which the system copies one at a time: the
//     journal then reads as cut short, and 7 holds).
//  4. One way per lane, chosen before it changes: swapped with its temporary while the folder
//     has refused no swap; else a link to the old image (the user's own file, while the folder
//     has refused no link), the new image renamed over it; else the old image moved to its
//     reserved backup. A refused swap or link changes nothing. Written in place only where a new
//     file could not keep the target's owner or group. Any other failure of the way stops and
//     undoes the run.
//  5. The commit point is the entry "placed": before it a recovery undoes, from it on it
//     finishes.
//  6. A recovery finishes or undoes exactly what the journal records, each lane decided from what
//     its files hold now (a digest only tells whether a file holds the run's new image), and
//     removes the journal last. An old image goes back only over what the run put there; a file
//     that may be the only copy of one is kept and told of.
//  7. The recovery acts only on the lane images and on names of the run's pattern beside them,
//     moves and removes only files, and reads a bounded journal; a journal that breaks 3 or 7
//     stops both tools with nothing changed, until the user has looked.
//  8. A failed undo keeps the journal, for the next run to finish.
//  9. Nothing is synced: a power cut is outside these.
#include "split/replace.h"

#include "common/fingerprint.h"
#include "common/images.h"
#include "common/refusals.h"
#include "split/file_steps.h"
#include "split/journal.h"

#include <optional>
#include <utility>

namespace lane_split {
namespace {

using platform::FileSystem;

// What the folder allows for putting a new image where an old one is, as the run finds it.
struct Ways {
    bool exchange = true;  // no swap has been refused yet
    bool links = true;     // no link has been refused yet
};

// One lane image on its way into place.
struct Lane {
    std::size_t number = 0;  // from 0, for lane 1
    const char* name = nullptr;
    io::Target target;
    LaneRecord names;       // the names chosen for it, as the journal records them
    std::string temporary;  // a file of the run's: the new image, until it takes the target's place
    std::string backup;     // a file of the run's: the old image (or its copy, or its reserved name)
    bool old_kept = false;  // the old image is in `backup` and no longer in the target's place
    bool placed = false;    // the new image is in the target's place
    bool changed = false;   // the target, written in place, no longer holds the old image

    // The problem of a call for this lane, told of the lane; one of its folder stays one.
    io::Problem problem(const io::Problem& failed) const {
        io::Problem told = failed;
        if (!failed.of_folder()) told.file = name;
        return told;
    }
    io::Problem problem(const std::string& reason) const { return {name, 0, reason}; }
};

// The file that writing to the lane image `name` must reach, and why it may not be replaced.
io::Target target_of(FileSystem& files, const std::string& name) {
    io::Target target = files.target(name);
    target.error = io::worded(std::move(target.error), io::replaces_only_files, io::not_followed);
    return target;
}

// Chooses the name of each file the run may make beside a lane image, none of which anything
// has now, and records them with what else the journal tells first: the lanes as they are and
// their new images' digests.
io::Result<Journal> choose_names(FileSystem& files, std::array<Lane, 4>& lanes,
                                 const std::array<std::string, 4>& images) {
    Journal journal;
    journal.process = files.process_number();
    std::vector<std::string> chosen;
    for (Lane& lane : lanes) {
        LaneRecord& record = lane.names;
        record.target = lane.target.path;
        record.existed = lane.target.exists;
        record.in_place = lane.target.in_place;
        record.new_hash = io::digest_of(images[lane.number].data(), images[lane.number].size());
        if (!record.in_place) record.temporary = free_name_beside(files, record.target, ".tmp", chosen);
        record.backup = free_name_beside(files, record.target, ".old", chosen);
        if (record.backup.empty() || (!record.in_place && record.temporary.empty())) {
            return {{}, lane.problem("no name beside it is free for the run's files")};
        }
        journal.lanes[lane.number] = record;
    }
    return {std::move(journal), {}};
}

// Makes ready what put_in_place() needs: for a target written in place, a copy of its old
// content; for any other, the new image in its temporary file, with what a shell's redirect
// would have kept of the target.
io::Problem prepare(FileSystem& files, Lane& lane, const std::string& text) {
    if (lane.target.in_place) {
        const io::Result<bool> copy = copy_aside(files, lane.target.path, lane.names.backup);
        if (copy.value) lane.backup = lane.names.backup;
        return lane.problem(copy.problem);
    }
    io::Result<std::unique_ptr<platform::Writer>> made = files.create(lane.names.temporary, platform::Kind::text);
    if (made.problem) return lane.problem(made.problem);
    lane.temporary = lane.names.temporary;
    platform::Writer& file = *made.value;
    io::Problem problem = file.write(text.data(), text.size());
    if (!problem && lane.target.exists) problem = file.take_attributes(lane.target);
    const io::Problem closed = file.close();
    return lane.problem(problem ? problem : closed);
}

// Writes the new image `text` into the target itself, emptied first; `changed` is set once it no
// longer holds the old image. The journal tells when the writing begins and when it is done, for
// a recovery to tell what it wrote there from what another program saved there since.
io::Problem write_in_place(FileSystem& files, Lane& lane, const std::string& text) {
    if (io::Problem problem = add_to_journal(files, writing_entry(lane.number))) return problem;
    io::Result<std::unique_ptr<platform::Writer>> file = files.rewrite(lane.target.path, platform::Kind::text);
    if (file.problem) return lane.problem(file.problem);
    lane.changed = true;
    if (io::Problem problem = write_and_close(*file.value, text)) return lane.problem(problem);
    return add_to_journal(files, written_entry(lane.number));
}

// Puts the new image where no lane image was: only while the name is still free. A file that
// another program saved there meanwhile (the simulator, a memory saved under the lane's name) is
// taken for the lane's old image from then on, and kept, so that an undo puts it back: then it
// is not placed, with no problem, for the old image to be kept aside first.
io::Result<bool> move_to_free_place(FileSystem& files, Lane& lane) {
    io::Problem problem = files.rename_to_free_name(lane.temporary, lane.target.path);
    if (!problem) {
        lane.temporary.clear();
        lane.placed = true;
        return {true, {}};
    }
    if (problem.cause != io::Cause::name_taken) return {false, std::move(problem)};
    io::Target appeared = target_of(files, lane.name);
    if (appeared.error) return {false, std::move(appeared.error)};
    if (!appeared.exists || appeared.in_place) return {false, std::move(problem)};
    lane.target = std::move(appeared);
    return {false, {}};
}

// Gives the old image its backup's name: a second name, where the folder has links (refused once,
// they are not tried again), or else a file reserved for it, which the old image is moved onto.
io::Problem keep_old_image(FileSystem& files, Ways& ways, Lane& lane) {
    if (ways.links && files.owned(lane.target.path)) {
        io::Problem problem = files.link(lane.target.path, lane.names.backup);
        if (!problem) lane.backup = lane.names.backup;
        if (!problem || problem.cause == io::Cause::name_taken) return problem;
        ways.links = false;
    }
    io::Result<std::unique_ptr<platform::Writer>> reserved = files.create(lane.names.backup, platform::Kind::copy);
    if (reserved.problem) return reserved.problem;
    lane.backup = lane.names.backup;
    if (io::Problem problem = reserved.value->close()) return problem;
    if (io::Problem problem = files.rename(lane.target.path, lane.backup)) return problem;
    lane.old_kept = true;
    return {};
}

// Puts the new image `text` in the target's place, the lane's one way: written into it, moved to
// a free place, swapped with the old image, or renamed over it once the old image is kept under its
// backup's name.
io::Problem put_in_place(FileSystem& files, Ways& ways, Lane& lane, const std::string& text) {
    if (lane.target.in_place) return write_in_place(files, lane, text);
    if (!lane.target.exists) {
        const io::Result<bool> placed = move_to_free_place(files, lane);
        if (placed.value || placed.problem) return lane.problem(placed.problem);
    }
    // A swap that is refused changes nothing, and the run tries no more swaps.
    if (ways.exchange && !files.exchange(lane.temporary, lane.target.path)) {
        lane.backup = lane.temporary;  // which now holds the old image
    } else {
        ways.exchange = false;
        if (io::Problem problem = keep_old_image(files, ways, lane)) return lane.problem(problem);
        if (io::Problem problem = files.rename(lane.temporary, lane.target.path)) return lane.problem(problem);
    }
    lane.temporary.clear();
    lane.placed = lane.old_kept = true;  // from here on the old image is only in `backup`
    return {};
}

// The problem of an old image that `failed` kept from its place: it stays in `backup`, the
// only copy of it, which is no longer removed.
io::Problem lost(Lane& lane, const io::Problem& failed) {
    io::Problem problem =
        lane.problem("its old image could not be put back (" + io::told_reason(failed) + "): it is in " + lane.backup);
    lane.backup.clear();
    return problem;
}

// Undoes put_in_place(): the old image, or none if there was none, is back in its place. One
// written back in place is still kept aside, until the run is over. What is in the lane's place
// is replaced only if this run put it there: an old image that was moved off for a new one that
// never came goes back only to an empty place, not over a file that another program put there
// meanwhile (on Windows, perhaps the file that kept the new one out).
io::Problem take_back(FileSystem& files, Lane& lane) {
    if (lane.changed) {
        const io::Problem problem = put_back_in_place(files, lane.backup, lane.target.path);
        return problem ? lost(lane, problem) : io::Problem{};
    }
    if (lane.old_kept) {
        const io::Problem problem = lane.placed ? files.rename(lane.backup, lane.target.path)
                                                : files.rename_to_free_name(lane.backup, lane.target.path);
        if (problem) return lost(lane, problem);
        lane.backup.clear();
        return {};
    }
    if (!lane.placed) return {};
    const io::Problem problem = files.remove(lane.target.path);
    return lane.problem(problem ? "its new image could not be taken back (" + io::told_reason(problem) + ")" : "");
}

// Whether the journal tells that all four new images are in place.
bool journal_placed(FileSystem& files) {
    const io::Result<std::optional<std::string>> text = read_journal_file(files);
    Journal journal;
    return !text.problem && text.value && read_journal(*text.value, journal) && journal.placed;
}

// The commit: "placed" added to the journal. An entry that could not be added may be there all
// the same (written, and then its file's close failed); a recovery would follow the journal, and
// so does the run: the four new images stay in place, with a warning.
io::Problem commit(FileSystem& files, std::vector<io::Problem>& warnings) {
    const io::Problem problem = add_to_journal(files, placed_entry);
    if (!problem || !journal_placed(files)) return problem;
    warnings.push_back(io::warning(io::journal_name, 0,
                                   io::told_reason(problem) + ": its entry \"placed\" is there all the same: the "
                                                              "four new images are in place"));
    return {};
}

// Prepares every lane and, once the journal is begun, puts the four new images in place, or, if
// any cannot be, none: those already placed are taken back. The problem that stopped it comes
// first in `replaced.problems`, then each undo that failed. The replacement is done once the
// journal says so.
void put_all_in_place(FileSystem& files, std::array<Lane, 4>& lanes, const std::array<std::string, 4>& images,
                      Replaced& replaced) {
    std::vector<io::Problem>& problems = replaced.problems;
    io::Problem problem;
    for (std::size_t k = 0; k < lanes.size() && !problem; ++k) problem = prepare(files, lanes[k], images[k]);
    if (!problem) problem = add_to_journal(files, begun_entry);
    if (problem) {
        problems.push_back(std::move(problem));
        return;
    }
    Ways ways;
    std::size_t count = 0;  // the lanes that put_in_place() was called for
    for (; count < lanes.size() && !problem; ++count) problem = put_in_place(files, ways, lanes[count], images[count]);
    if (!problem) problem = commit(files, replaced.warnings);
    if (!problem) return;
    problems.push_back(std::move(problem));
    for (std::size_t back = count; back-- > 0;) {
        if (io::Problem lost = take_back(files, lanes[back])) problems.push_back(std::move(lost));
    }
}

// Adds the warning of a file of the run's, `path`, that `removed` could not remove.
void warn_unless_removed(const io::Problem& removed, const std::string& path, std::vector<io::Problem>& warnings) {
    if (removed) warnings.push_back(io::warning(path, 0, "could not be removed: " + io::told_reason(removed)));
}

// Removes what is left of temporaries and old images once the run is over.
void clean_up(FileSystem& files, const std::array<Lane, 4>& lanes, std::vector<io::Problem>& warnings) {
    for (const Lane& lane : lanes) {
        for (const std::string* path : {&lane.temporary, &lane.backup}) {
            if (!path->empty()) warn_unless_removed(files.remove(*path), *path, warnings);
        }
    }
}

// Removes the journal once the run is over. A journal that cannot be removed is warned of: the
// next run takes it for one of a run that was stopped, and finds its lanes all new (or all old)
// already. Where an undo failed, the journal stays, and the notice says
// so: the next run puts back what this one could not.
void end_journal(FileSystem& files, Replaced& replaced) {
    if (replaced.problems.size() > 1) {
        replaced.notice = io::notice(std::string(io::journal_name) +
                                     " is kept: the next run of lane_split or lane_join puts back what it tells of");
        return;
    }
    warn_unless_removed(files.remove(io::journal_name), io::journal_name, replaced.warnings);
}

}  // namespace

Replaced replace_lanes(FileSystem& files, const std::array<std::string, 4>& images) {
    Replaced replaced;
    std::array<Lane, 4> lanes;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        lanes[k].number = k;
        lanes[k].name = io::lane_names[k];
        lanes[k].target = target_of(files, io::lane_names[k]);
        if (lanes[k].target.error) {
            replaced.problems.push_back(lanes[k].problem(lanes[k].target.error));
            return replaced;
        }
    }
    io::Result<Journal> names = choose_names(files, lanes, images);
    if (names.problem) {
        replaced.problems.push_back(std::move(names.problem));
        return replaced;
    }
    // From the journal's making to its removal, an interruption waits.
    const SignalsDeferred deferred(files);
    if (io::Problem problem = create_journal(files, names.value)) {
        replaced.problems.push_back(std::move(problem));
        return replaced;
    }
    put_all_in_place(files, lanes, images, replaced);
    clean_up(files, lanes, replaced.warnings);
    end_journal(files, replaced);
    return replaced;
}

}  // namespace lane_split
