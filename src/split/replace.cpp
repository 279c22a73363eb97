// The replacement's protocol, with its journal (journal.cpp) and its recovery (recover.cpp), keeps
// these invariants, which docs/design.md tells at more length:
//  1. Write-ahead: every change of the folder that a recovery may have to undo is recorded in the
//     journal before it is made: the start names each lane's target, temporary and copy and the
//     digest of its new image; "aside K" precedes an old image's second name; "writing K" precedes
//     the emptying of a target written in place, and "written K" follows its whole new image.
//  2. The journal changes only by whole versions renamed over it (JournalFile::commit()): a kill
//     leaves one version or the next, never part of one.
//  3. The commit point is the version with "placed": before it a recovery undoes, from it on it
//     finishes.
//  4. A recovery finishes or undoes exactly the recorded steps, each decided from what the files
//     hold now, and removes the journal last. A digest only tells whether a file holds the run's
//     new image; an old image goes back only over what the run (or a recovery) put there.
//  5. The recovery acts only on the lane images and on names of the run's pattern beside them,
//     moves and removes only files, and reads a bounded journal.
//  6. A journal that breaks 2 or 5 stops both tools with nothing changed, until the user has looked.
//  7. A failed undo keeps the journal, for the next run to finish.
//  8. Nothing is synced: a power cut is outside these.
#include "split/replace.h"

#include "common/fingerprint.h"
#include "common/images.h"
#include "common/refusals.h"
#include "split/file_steps.h"
#include "split/journal.h"

#include <utility>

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
        io::Problem told = failed;
        if (!failed.of_folder()) told.file = name;
        return told;
    }
    io::Problem problem(const std::string& reason) const { return {name, 0, reason}; }
};

using platform::FileSystem;

// The file that writing to the lane image `name` must reach, and why it may not be replaced.
io::Target target_of(FileSystem& files, const std::string& name) {
    io::Target target = files.target(name);
    target.error = io::worded(std::move(target.error), io::replaces_only_files, io::not_followed);
    return target;
}

// Makes ready what put_in_place() needs: for a target written in place, a copy of its old
// content beside it; for any other, the new image in a temporary file beside it, with what a
// shell's redirect would have kept of the target.
io::Problem prepare(FileSystem& files, Lane& lane, const std::string& text) {
    if (lane.target.in_place) {
        io::Result<std::string> copy = copy_aside(files, lane.target.path);
        lane.backup = std::move(copy.value);
        return lane.problem(copy.problem);
    }
    io::Result<Made> made = create_beside(files, lane.target.path, ".tmp", platform::Kind::text);
    if (made.problem) return lane.problem(made.problem);
    lane.temporary = made.value.path;
    platform::Writer& file = *made.value.file;
    io::Problem problem = file.write(text.data(), text.size());
    if (!problem && lane.target.exists) problem = file.take_attributes(lane.target);
    const io::Problem closed = file.close();
    if (!problem) problem = closed;
    return lane.problem(problem);
}

// Writes the new image `text` into the target itself, emptied first; `changed` is set once it no
// longer holds the old image. The journal tells when the writing begins and when it is done, for
// a recovery to tell what it wrote there from what another program saved there since.
io::Problem write_in_place(FileSystem& files, JournalFile& journal, Lane& lane, const std::string& text) {
    if (io::Problem problem = journal.add(writing_entry(lane.number))) return problem;
    io::Result<std::unique_ptr<platform::Writer>> file = files.rewrite(lane.target.path, platform::Kind::text);
    if (file.problem) return lane.problem(file.problem);
    lane.changed = true;
    io::Problem problem = file.value->write(text.data(), text.size());
    const io::Problem closed = file.value->close();
    if (problem || closed) return lane.problem(problem ? problem : closed);
    return journal.add(written_entry(lane.number));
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

// Keeps the old image under a second name, which the journal records before it is made: by a
// link, which leaves the old image in its place until the new one comes, or by moving it to a
// name reserved for it.
io::Problem keep_old_image(FileSystem& files, JournalFile& journal, Lane& lane) {
    const std::string kept = free_name_beside(files, lane.target.path, ".old");
    if (kept.empty()) return lane.problem("no name beside it is free for its old image");
    if (const io::Problem problem = journal.add(aside_entry(lane.number, kept))) return problem;
    const io::Result<Kept> aside = keep_aside(files, lane.target.path, kept);
    if (aside.problem) return lane.problem(aside.problem);
    lane.backup = kept;
    if (aside.value == Kept::linked) return {};
    if (const io::Problem problem = files.rename(lane.target.path, lane.backup)) return lane.problem(problem);
    lane.old_kept = true;
    return {};
}

// Puts the new image `text` in the target's place: written into it, or else by keeping the old
// image aside, under a name of its own, and moving the new one there.
io::Problem put_in_place(FileSystem& files, JournalFile& journal, Lane& lane, const std::string& text) {
    if (lane.target.in_place) return write_in_place(files, journal, lane, text);
    if (!lane.target.exists) {
        const io::Result<bool> placed = move_to_free_place(files, lane);
        if (placed.value || placed.problem) return lane.problem(placed.problem);
    }
    if (lane.target.exists && !files.exchange(lane.temporary, lane.target.path)) {
        lane.backup = std::move(lane.temporary);  // which now holds the old image
        lane.temporary.clear();
        lane.old_kept = lane.placed = true;
        return {};
    }
    if (lane.target.exists) {
        if (const io::Problem problem = keep_old_image(files, journal, lane)) return problem;
    }
    if (const io::Problem problem = files.rename(lane.temporary, lane.target.path)) return lane.problem(problem);
    lane.temporary.clear();
    lane.placed = true;
    lane.old_kept = lane.target.exists;  // from here on the old image is only in `backup`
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

// Takes back lanes `count` - 1 down to 0, each problem of which is added to `problems`.
void take_all_back(FileSystem& files, std::array<Lane, 4>& lanes, std::size_t count,
                   std::vector<io::Problem>& problems) {
    for (std::size_t back = count; back-- > 0;) {
        if (io::Problem lost = take_back(files, lanes[back])) problems.push_back(std::move(lost));
    }
}

// Puts the four new images in place, or, if any cannot be, none: those already placed are
// taken back. The problem that stopped it comes first in `problems`, then any undo that failed.
// The replacement is done once the journal says so.
void put_all_in_place(FileSystem& files, JournalFile& journal, std::array<Lane, 4>& lanes,
                      const std::array<std::string, 4>& images, std::vector<io::Problem>& problems) {
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        io::Problem problem = put_in_place(files, journal, lanes[k], images[k]);
        if (!problem) continue;
        problems.push_back(std::move(problem));
        take_all_back(files, lanes, k + 1, problems);
        return;
    }
    if (io::Problem problem = journal.commit(placed_entry)) {
        problems.push_back(std::move(problem));
        take_all_back(files, lanes, lanes.size(), problems);
    }
}

// What the journal tells before the first rename: the lanes as prepare() left them.
Journal journal_of(FileSystem& files, const std::array<Lane, 4>& lanes, const std::array<std::string, 4>& images) {
    Journal journal;
    journal.process = files.process_number();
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

// Starts the journal and then puts the four new images in place, as put_all_in_place() does;
// false, with the journal's problem, where it could not be started and nothing was done.
bool put_all_in_place_journaled(FileSystem& files, JournalFile& journal, std::array<Lane, 4>& lanes,
                                const std::array<std::string, 4>& images, std::vector<io::Problem>& problems) {
    io::Problem problem = journal.start(journal_of(files, lanes, images));
    if (problem) {
        problems.push_back(std::move(problem));
        return false;
    }
    put_all_in_place(files, journal, lanes, images, problems);
    return true;
}

// Removes the journal once the run is over. A journal that cannot be removed is warned of: the
// next run takes it for one of a run that was stopped, and finds its lanes all new (or all old)
// already. Where an undo failed, the journal stays, and the notice says so: the next run puts back
// what this one could not.
void end_journal(JournalFile& journal, Replaced& replaced) {
    if (replaced.problems.size() > 1) {
        replaced.notice = io::notice(std::string(io::journal_name) +
                                     " is kept: the next run of lane_split or lane_join puts back what it tells of");
        return;
    }
    warn_unless_removed(journal.remove_version(), journal.version(), replaced.warnings);
    warn_unless_removed(journal.remove(), io::journal_name, replaced.warnings);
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
    // From the first temporary file to the last old image removed, an interruption waits.
    const SignalsDeferred deferred(files);
    for (std::size_t k = 0; k < lanes.size() && replaced.problems.empty(); ++k) {
        if (io::Problem problem = prepare(files, lanes[k], images[k])) {
            replaced.problems.push_back(std::move(problem));
        }
    }
    JournalFile journal(files);
    const bool journaled =
        replaced.problems.empty() && put_all_in_place_journaled(files, journal, lanes, images, replaced.problems);
    clean_up(files, lanes, replaced.warnings);
    if (journaled) end_journal(journal, replaced);
    return replaced;
}

}  // namespace lane_split
