#include "split/recover.h"

#include "common/fingerprint.h"
#include "common/images.h"
#include "split/file_steps.h"
#include "split/journal.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lane_split {
namespace {

using platform::FileSystem;

// A file named in the journal, as it is now.
struct Seen {
    std::string path;
    bool exists = false;
    std::uint64_t digest = 0;
    bool is_new = false;  // it holds the lane's new image
};

// Looks at the file `path` names, which the recovery may move or remove: only a file itself, not
// a link (which would be moved into a lane's place), a folder or a device.
io::Problem look(FileSystem& files, const std::string& path, const LaneRecord& lane, Seen& seen) {
    seen = {path, false, 0, false};
    if (path.empty()) return {};
    if (files.exists(path) && !files.is_file(path)) {
        return {path, 0, "it is no file (a link, perhaps), and the recovery moves and removes only files"};
    }
    io::Result<std::optional<std::uint64_t>> digest = digest_of_file(files, path);
    seen.exists = digest.value.has_value();
    seen.digest = digest.value.value_or(0);
    seen.is_new = seen.exists && seen.digest == lane.new_hash;
    return std::move(digest.problem);
}

// The warning of a file that the recovery keeps: it may hold what `target` held before the run,
// and `target` holds neither that nor the run's new image now.
io::Problem kept_beside(const std::string& path, const std::string& target) {
    return io::warning(path, 0,
                       "kept: it may hold the image that " + target +
                           " held before a run of lane_split that was stopped, and " + target + " has changed since");
}

// Puts the old image back where the new one took its place, and removes what the run left
// beside the target. The new image took the target's place where the target holds it and the
// temporary file no longer does: the temporary was moved there, or swapped with the old image,
// which it then holds. Otherwise the target still holds the old image, or, moved aside for the
// new one, nothing. Beside the target a second name of the old image (a link, a name reserved
// for it, or where it was moved) and the new image may be left; a file that holds neither what
// the target holds nor the new image is kept, and told of, as it may be the only old image left.
io::Problem undo_renames(FileSystem& files, const LaneRecord& lane, std::vector<io::Problem>& kept) {
    Seen target, backup, temporary;
    if (io::Problem problem = look(files, lane.target, lane, target)) return problem;
    if (io::Problem problem = look(files, lane.backup, lane, backup)) return problem;
    if (io::Problem problem = look(files, lane.temporary, lane, temporary)) return problem;
    const bool placed = target.is_new && !temporary.is_new;
    // Where the old image is, if it left the target's place: under its second name, or, swapped
    // with the new image, in the temporary file.
    Seen* const old = backup.exists ? &backup : placed && temporary.exists ? &temporary : nullptr;
    if ((placed || !target.exists) && old != nullptr) {
        if (io::Problem problem = files.rename(old->path, lane.target)) return problem;
        target = *old;
        old->exists = false;
    } else if (placed && !lane.existed) {
        if (io::Problem problem = files.remove(lane.target)) return problem;
        target = Seen{};
    }
    static const std::uint64_t nothing = io::digest_of("", 0);
    for (const Seen* left : {&backup, &temporary}) {
        if (!left->exists) continue;
        const bool redundant =
            left->is_new || left->digest == nothing || (target.exists && left->digest == target.digest);
        if (!redundant) {
            kept.push_back(kept_beside(left->path, lane.target));
            continue;
        }
        if (io::Problem problem = files.remove(left->path)) return problem;
    }
    return {};
}

// Whether the target written in place holds what the run or a recovery wrote into it, or its old
// image untouched: the new image, cut short where the run was stopped while writing it, or all of
// it; or the first bytes of the old image, all of them or as many as a recovery stopped meanwhile
// wrote back. Anything else was saved there since (the simulator saved a memory).
io::Result<bool> holds_ours(FileSystem& files, const LaneRecord& lane) {
    if (lane.writing && !lane.written) return {true, {}};
    Seen target;
    if (io::Problem problem = look(files, lane.target, lane, target)) return {false, std::move(problem)};
    if (target.is_new) return {true, {}};
    return begins(files, lane.target, lane.backup);
}

// Writes the old image back into a target written in place, from its copy, unless the target
// changed since: then the copy is kept, and told of, as undo_renames() keeps an old image.
io::Problem undo_in_place(FileSystem& files, const LaneRecord& lane, std::vector<io::Problem>& kept) {
    Seen copy;
    if (io::Problem problem = look(files, lane.backup, lane, copy)) return problem;
    if (!copy.exists) return {};  // written back and removed already
    const io::Result<bool> ours = holds_ours(files, lane);
    if (ours.problem) return ours.problem;
    if (!ours.value) {
        kept.push_back(kept_beside(lane.backup, lane.target));
        return {};
    }
    if (io::Problem problem = put_back_in_place(files, lane.backup, lane.target)) return problem;
    return files.remove(lane.backup);
}

// Removes the files that `names` point to, those that exist: what the run kept beside a lane's new
// image, which is in place, or what it made before it began, which holds only new images and
// copies.
io::Problem remove_all(FileSystem& files, std::initializer_list<const std::string*> names) {
    LaneRecord none;
    for (const std::string* path : names) {
        Seen seen;
        if (io::Problem problem = look(files, *path, none, seen)) return problem;
        if (!seen.exists) continue;
        if (io::Problem problem = files.remove(seen.path)) return problem;
    }
    return {};
}

// Whether the lane shows a change that a run makes only once its journal is begun, where the journal
// says it is only prepared: it is behind what the run did (a power cut may lose its last entries,
// and the system may write a file's data before its size), and the files it names may hold the
// lane's old image. Before "begun" no backup but a copy exists, the target of a lane written in
// place still begins with its copy, a target that had no old image does not exist, and a target
// holds the new image only where it held it before, with its temporary holding it too, or cut
// short (empty) where the run was stopped before it wrote it.
io::Result<bool> changed_early(FileSystem& files, const LaneRecord& lane) {
    if (lane.in_place) {
        Seen copy;
        if (io::Problem problem = look(files, lane.backup, lane, copy)) return {false, std::move(problem)};
        if (!copy.exists) return {false, {}};
        const io::Result<bool> unchanged = begins(files, lane.backup, lane.target);
        return {!unchanged.value && !unchanged.problem, unchanged.problem};
    }
    Seen target, backup, temporary;
    if (io::Problem problem = look(files, lane.target, lane, target)) return {false, std::move(problem)};
    if (io::Problem problem = look(files, lane.backup, lane, backup)) return {false, std::move(problem)};
    if (io::Problem problem = look(files, lane.temporary, lane, temporary)) return {false, std::move(problem)};
    static const std::uint64_t nothing = io::digest_of("", 0);
    const bool swapped = target.is_new && temporary.exists && !temporary.is_new && temporary.digest != nothing;
    const bool placed_new = !lane.existed && target.exists && !temporary.exists;
    return {backup.exists || swapped || placed_new, {}};
}

// The problem of a journal that is only prepared and behind what its run did, if it is: nothing is
// removed, as a temporary may hold an old image swapped out.
io::Problem behind_its_run(FileSystem& files, const Journal& journal) {
    if (journal.begun) return {};
    for (const LaneRecord& lane : journal.lanes) {
        const io::Result<bool> changed = changed_early(files, lane);
        if (changed.problem) return changed.problem;
        if (changed.value) {
            return unreadable(files, "it tells of a run that had changed no lane image yet, but " + lane.target +
                                         " shows a change that the run made only later: the journal is behind what "
                                         "the run did (a power cut may leave it so)");
        }
    }
    return {};
}

// Finishes, undoes or drops the lane as the journal tells.
io::Problem recover_lane(FileSystem& files, const Journal& journal, const LaneRecord& lane,
                         std::vector<io::Problem>& kept) {
    if (journal.placed || !journal.begun) return remove_all(files, {&lane.backup, &lane.temporary});
    return lane.in_place ? undo_in_place(files, lane, kept) : undo_renames(files, lane, kept);
}

// The first name in `journal` that no run of lane_split records, if any: the recovery acts only on
// the lane images (where their names lead now) and on names of the run's own pattern beside them,
// so that a journal changed since can make it touch no other file.
std::optional<std::string> stray_name(FileSystem& files, const Journal& journal) {
    const long run = journal.process;
    for (std::size_t k = 0; k < journal.lanes.size(); ++k) {
        const LaneRecord& lane = journal.lanes[k];
        if (lane.target != io::lane_names[k] && lane.target != files.target(io::lane_names[k]).path) {
            return lane.target;
        }
        for (const auto& [name, suffix] : {std::pair{&lane.temporary, ".tmp"}, std::pair{&lane.backup, ".old"}}) {
            if (!name->empty() && !is_name_beside(*name, lane.target, run, suffix)) return *name;
        }
    }
    return std::nullopt;
}

// The journal's text, read and found to be one that a run of lane_split left; none where there is
// no journal.
io::Result<std::optional<Journal>> journal_of(FileSystem& files) {
    io::Result<std::optional<std::string>> text = read_journal_file(files);
    if (text.problem || !text.value) return {std::nullopt, std::move(text.problem)};
    Journal journal;
    if (!read_journal(*text.value, journal)) {
        return {std::nullopt, unreadable(files,
                                         "it is not a whole journal as lane_split writes one (cut short, "
                                         "changed or of something else)")};
    }
    if (const std::optional<std::string> stray = stray_name(files, journal)) {
        return {std::nullopt, unreadable(files, "it names " + *stray + ", which is no file of a run of lane_split's")};
    }
    return {std::move(journal), {}};
}

// The notice of a run that was stopped and is now finished or undone.
io::Problem notice_of(const Journal& journal) {
    const std::string run = "a run of lane_split (process " + std::to_string(journal.process) + ") was stopped ";
    return io::notice(journal.placed ? run +
                                           "once its four new lane images were in place: the files it had kept "
                                           "beside them are removed"
                                     : run +
                                           "before its four new lane images were all in place: it is undone, and "
                                           "the lane images are as they were before it");
}

}  // namespace

Recovery recover(FileSystem& files) {
    io::Result<std::optional<Journal>> read = journal_of(files);
    if (read.problem) return {{}, std::move(read.problem), {}};
    if (!read.value) return {};
    const Journal& journal = *read.value;
    // A process id is reused once its process has ended: this very process's is no run that goes on.
    if (journal.process != files.process_number() && files.process_running(journal.process)) {
        return {{},
                {io::journal_name, 0,
                 "a run of lane_split (process " + std::to_string(journal.process) +
                     ") is putting its lane images in place here: try again once it is over"},
                {}};
    }
    if (io::Problem problem = behind_its_run(files, journal)) return {{}, std::move(problem), {}};
    // Nothing is left half done, however this is interrupted: the journal stays until the end.
    io::Problem problem;
    Recovery recovery;
    {
        const SignalsDeferred deferred(files);
        for (std::size_t k = 0; k < journal.lanes.size() && !problem; ++k) {
            problem = recover_lane(files, journal, journal.lanes[k], recovery.warnings);
        }
        if (!problem) problem = files.remove(io::journal_name);
    }
    if (problem) {
        problem.reason = io::told_reason(problem) +
                         ": a run of lane_split that was stopped halfway could not be finished or undone (" +
                         std::string(io::journal_name) + " tells of it, for the next run to try again)";
        problem.cause = io::Cause::other;
        return {{}, std::move(problem), {}};
    }
    // A run stopped before it began changed no lane: what it left is gone, and there is nothing to tell.
    if (journal.begun) recovery.notice = notice_of(journal);
    return recovery;
}

}  // namespace lane_split
