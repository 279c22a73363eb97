// The replacement of the lane images against a file system in memory that can be made to fail
// any call: whatever fails, either every lane holds its new image, or every
// old image is back as it was, or a message says where an old image is kept.
#include "split/replace.h"

#include "common/fingerprint.h"
#include "common/images.h"
#include "platform/file_system.h"
#include "split/journal.h"
#include "split/recover.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};
const std::array<std::string, 4> new_images = {"v2.0 raw\nde\n", "v2.0 raw\nad\n", "v2.0 raw\nbe\n", "v2.0 raw\nef\n"};
const std::array<std::string, 4> old_images = {"old 1\n", "old 2\n", "old 3\n", "old 4\n"};

// What a file has besides its name, as a shell's redirect keeps it.
struct Entry {
    std::string text;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    std::string acl;  // its access ACL, empty for none

    bool operator==(const Entry& other) const {
        return text == other.text && mode == other.mode && owner == other.owner && group == other.group &&
               acl == other.acl;
    }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << testing::PrintToString(e.text) << " " << std::oct << e.mode << std::dec << " " << e.owner << ":"
              << e.group << " acl " << testing::PrintToString(e.acl);
}

// Who runs the replacement: the first of their groups is that of the files they create.
struct User {
    unsigned uid;
    std::vector<unsigned> groups;

    // Whether a new file of this user's can be given `owner` and `group`: root gives any, other
    // users only themselves and their groups.
    bool can_give(unsigned owner, unsigned group) const {
        return uid == 0 || (owner == uid && std::find(groups.begin(), groups.end(), group) != groups.end());
    }
};
const User student{1000, {1000, 5000}};
const User root{0, {0}};

// A new file, as the folder's default ACL and the user's umask make it. Old images differ from
// it in mode and ACL, and many in owner or group, so that what is not kept shows.
constexpr unsigned new_file_mode = 0644;
const std::string inherited_acl = "from the folder's default ACL";
Entry new_file(const User& user, const std::string& text) {
    return {text, new_file_mode, user.uid, user.groups[0], inherited_acl};
}
// A copy of an old image, readable by its maker alone.
Entry copy_of(const User& user, const std::string& text) {
    return {text, 0600, user.uid, user.groups[0], inherited_acl};
}

// The calls of the file system that can fail, each of a kind of its own: a write to the journal
// is a kind of its own, and the emptying of a file for writing into it.
enum class Call { target, create, write, close, attributes, exchange, link, rename, remove, truncate, journal, count };
constexpr std::size_t call_kinds = static_cast<std::size_t>(Call::count);
const char* const call_names[call_kinds] = {"Target", "Create", "Write",  "Close",    "Attributes", "Exchange",
                                            "Link",   "Rename", "Remove", "Truncate", "Journal"};

// The failure of a call that the replacement gets over without failing: an exchange or a link
// that cannot be made is done another way, and a file left behind is warned of.
bool can_be_got_over(Call call) { return call == Call::exchange || call == Call::link || call == Call::remove; }

// What a file system offers besides renaming: Linux's exchange of two names in one step (it
// has hard links too), hard links alone, or neither, where old images are moved aside.
struct Offers {
    const char* name;
    bool exchange;
    bool links;
};
const Offers file_systems[] = {{"Exchange", true, true}, {"LinksOnly", false, true}, {"MoveAside", false, false}};

// Who runs the replacement, and the old image of each lane before it, if any. A user keeps an
// old image's owner and group on a new file only where they may give them: other lanes are
// written in place.
struct OldImages {
    const char* name;
    const User* user;
    std::array<std::optional<Entry>, 4> lanes;
};
const Entry own{"", 0600, 1000, 1000, ""};
const Entry own_shared{"", 0660, 1000, 5000, "user:1002:rw-"};
const Entry own_read_only{"", 0444, 1000, 1000, ""};
const Entry others_shared{"", 0664, 1001, 5000, "user:1000:rw-"};
const Entry others_open{"", 0666, 1002, 1002, ""};
const Entry own_of_a_foreign_group{"", 0664, 1000, 7000, "group:5000:rw-"};
const OldImages old_image_sets[] = {
    {"NoOldImages", &student, {}},
    {"OldImages", &student, {own, own_shared, own_read_only, own_shared}},
    {"SomeOldImages", &student, {std::nullopt, own_shared, std::nullopt, own}},
    {"OthersImages", &student, {others_shared, others_open, own_of_a_foreign_group, others_shared}},
    {"MixedImages", &student, {own, others_shared, std::nullopt, own_of_a_foreign_group}},
    {"RootReplacesOthersImages", &root, {others_shared, own_shared, others_open, std::nullopt}},
};

// The `nth` call of a kind fails with `reason`, and every later one too if `lasting`. With a
// `path`, only calls on that path count.
struct Fault {
    Call call = Call::count;
    int nth = 0;
    bool lasting = false;
    std::string reason;
    std::string path;
};

// A folder as its names show it.
using Listing = std::map<std::string, Entry>;

// A folder in memory. Two names may be links to one file.
class Folder {
public:
    using File = Entry;

    std::shared_ptr<File>& operator[](const std::string& name) { return files_[name]; }
    bool has(const std::string& name) const { return files_.count(name) != 0; }
    void erase(const std::string& name) { files_.erase(name); }

    std::shared_ptr<File> put(const std::string& name, const File& file) {
        return files_[name] = std::make_shared<File>(file);
    }

    Listing listing() const {
        Listing listed;
        for (const auto& [name, file] : files_) listed[name] = *file;
        return listed;
    }

private:
    std::map<std::string, std::shared_ptr<File>> files_;
};

// The end of a run that was stopped, as SIGKILL stops it.
struct Stopped {};

// The calls made of a files, of which it makes those that `faults` name fail.
class CallLog {
public:
    explicit CallLog(std::vector<Fault> faults) : faults_(std::move(faults)) {}

    // Counts a call on `path`, and tells whether it is to fail. The run ends before the change
    // numbered `stop_at`, as if killed.
    io::Problem call(Call kind, const std::string& path) {
        if (kind != Call::target && ++changes == stop_at) throw Stopped{};
        const int nth = ++calls[static_cast<std::size_t>(kind)];
        const int nth_on_path = ++calls_on_paths[{kind, path}];
        if (kind != Call::target && !held) ++changes_not_held;
        for (const Fault& fault : faults_) {
            const int counted = fault.path.empty() ? nth : fault.path == path ? nth_on_path : 0;
            if (fault.call == kind && (counted == fault.nth || (fault.lasting && counted > fault.nth))) {
                if (failed.empty()) calls_to_first_failure = calls;
                failed.push_back(path);
                return {path, 0, fault.reason};
            }
        }
        return {};
    }

    // Records a call that no file system would take, and gives its problem.
    io::Problem misuse(const std::string& what) {
        misuses.push_back(what);
        return {"", 0, what};
    }

    std::array<int, call_kinds> calls{};                   // calls made of each kind
    std::array<int, call_kinds> calls_to_first_failure{};  // of each kind, up to the first that failed
    std::map<std::pair<Call, std::string>, int> calls_on_paths;
    std::vector<std::string> failed;  // the paths of the calls made to fail, in order
    std::vector<std::string> misuses;
    int changes_not_held = 0;  // calls that change the folder while an interruption could end the run
    bool held = false;         // interruptions are held
    int changes = 0;           // calls that change the folder, so far
    int stop_at = 0;           // the change before which the run is stopped; 0 for none

private:
    std::vector<Fault> faults_;
};

// The number that the fake file system gives as the process's, which names the files it makes.
constexpr long fake_process = 4242;

// Whether `path` is the journal or a version of it being written: calls on them are of a kind of
// their own.
bool of_the_journal(const std::string& path) {
    return path.compare(0, std::string(io::journal_name).size(), io::journal_name) == 0;
}
Call kind_on(Call kind, const std::string& path) { return of_the_journal(path) ? Call::journal : kind; }

class MemoryFileSystem;

// A file of a MemoryFileSystem open for writing.
class MemoryWriter final : public platform::Writer {
public:
    MemoryWriter(MemoryFileSystem& files, std::shared_ptr<Entry> file, std::string path, bool appending)
        : files_(files), file_(std::move(file)), path_(std::move(path)), appending_(appending) {}
    ~MemoryWriter() override;

    io::Problem write(const char* data, std::size_t size) override;
    io::Problem take_attributes(const io::Target& model) override;
    io::Problem close() override;

private:
    MemoryFileSystem& files_;
    std::shared_ptr<Entry> file_;
    std::string path_;
    bool appending_;  // what it writes is added at the file's end
    bool closed_ = false;
};

// A file system in memory: a Folder, with or without exchange and links, used by `user`, each
// call counted and made to fail as `log` says, and misuses told (a file used while open, as
// Windows refuses, or where it is not).
class MemoryFileSystem final : public platform::FileSystem {
public:
    MemoryFileSystem(const Offers& offers, const User& user, std::vector<Fault> faults)
        : log(std::move(faults)), offers_(offers), user_(user) {}

    Folder folder;
    CallLog log;
    std::array<bool, 4> in_place{};  // the lanes that the file system said to write in place
    // Where not empty, the text of a file of another program's that a rename which fails leaves
    // in the place of its target: one created there meanwhile, whose being open made it fail.
    std::string intruder;
    // Files that another program saves in the folder, by name, once the run has started writing.
    std::map<std::string, std::string> appearing;
    long running = 0;             // a process that runs still
    long process = fake_process;  // this run's own
    std::set<std::string> links;  // names in the folder that are symbolic links, not files

    io::Target target(const std::string& name) override {
        io::Target target;
        target.path = name;
        target.error = log.call(Call::target, name);
        return target.error || !folder.has(name) ? target : target_of(name);
    }

    io::Result<std::unique_ptr<platform::Writer>> create(const std::string& path, platform::Kind kind) override {
        if (!open_.empty()) log.misuse("created " + path + " with " + *open_.begin() + " still open");
        for (const auto& [name, text] : appearing) folder.put(name, copy_of(user_, text));
        appearing.clear();
        if (folder.has(path)) return {nullptr, {path, 0, "file exists", io::Cause::name_taken}};
        if (io::Problem problem = log.call(kind_on(Call::create, path), path)) return {nullptr, problem};
        const Entry made = kind == platform::Kind::copy ? copy_of(user_, "") : new_file(user_, "");
        return {writer(folder.put(path, made), path), {}};
    }

    io::Result<std::unique_ptr<platform::Writer>> rewrite(const std::string& path, platform::Kind) override {
        if (!usable(path)) return {nullptr, {path, 0, "no such file"}};
        std::shared_ptr<Entry> file = folder[path];
        if (user_.can_give(file->owner, file->group)) {
            log.misuse("wrote into " + path + ", which a new file could replace");
        }
        if (io::Problem problem = log.call(Call::truncate, path)) return {nullptr, problem};
        file->text.clear();
        return {writer(file, path), {}};
    }

    io::Result<std::unique_ptr<platform::Writer>> append(const std::string& path, platform::Kind) override {
        if (!usable(path)) return {nullptr, {path, 0, "no such file"}};
        if (io::Problem problem = log.call(kind_on(Call::write, path), path)) return {nullptr, problem};
        return {writer(folder[path], path, true), {}};
    }

    // Looks without changing anything: no call that can fail.
    io::Result<std::unique_ptr<io::Input>> open(const std::string& path, platform::Kind) override {
        if (!folder.has(path)) return {nullptr, {path, 0, "no such file", io::Cause::no_such_name}};
        return {std::make_unique<word_images::TextInput>(folder[path]->text), {}};
    }

    bool exists(const std::string& path) override { return folder.has(path); }
    bool is_file(const std::string& path) override { return folder.has(path) && !links.count(path); }
    std::vector<std::string> names() override {
        std::vector<std::string> listed;
        for (const auto& [name, entry] : folder.listing()) listed.push_back(name);
        return listed;
    }
    bool owned(const std::string& path) override { return folder.has(path) && folder[path]->owner == user_.uid; }
    io::Problem planted(const std::string&) override { return {}; }

    io::Problem link(const std::string& from, const std::string& to) override {
        if (!offers_.links) return {to, 0, "Operation not permitted"};
        if (!usable(from)) return {to, 0, "no such file"};
        if (folder.has(to)) return {to, 0, "file exists", io::Cause::name_taken};
        if (io::Problem problem = log.call(Call::link, to)) return problem;
        folder[to] = folder[from];
        return {};
    }

    io::Problem rename(const std::string& from, const std::string& to) override {
        if (!usable(from)) return {to, 0, "no such file"};
        if (io::Problem problem = log.call(kind_on(Call::rename, to), to)) {
            if (!intruder.empty()) folder.put(to, copy_of(user_, intruder));
            return problem;
        }
        folder[to] = folder[from];
        folder.erase(from);
        return {};
    }

    // A rename too, which another program's file in the place of `to` makes fail.
    io::Problem rename_to_free_name(const std::string& from, const std::string& to) override {
        if (folder.has(to)) return {to, 0, "file exists", io::Cause::name_taken};
        return rename(from, to);
    }

    io::Problem exchange(const std::string& a, const std::string& b) override {
        if (!offers_.exchange) return {b, 0, "Invalid argument"};
        if (!usable(a) || !usable(b)) return {b, 0, "no such file"};
        if (io::Problem problem = log.call(Call::exchange, b)) return problem;
        std::swap(folder[a], folder[b]);
        return {};
    }

    io::Problem remove(const std::string& path) override {
        if (!usable(path)) return {path, 0, "no such file"};
        if (io::Problem problem = log.call(Call::remove, path)) return problem;
        folder.erase(path);
        return {};
    }

    long process_number() override { return process; }
    bool process_running(long process) override { return process == running; }

    void defer_signals() override {
        if (log.held) log.misuse("signals deferred twice");
        log.held = true;
    }
    void restore_signals() override {
        if (!log.held) log.misuse("signals restored but not deferred");
        log.held = false;
    }

private:
    friend class MemoryWriter;

    // The target of `name`, which is written in place where a new file of this user's could not
    // be given its owner and group.
    io::Target target_of(const std::string& name) {
        io::Target target;
        target.path = name;
        const Entry& file = *folder[name];
        target.exists = true;
        target.mode = file.mode;
        target.owner = file.owner;
        target.group = file.group;
        target.in_place = !user_.can_give(file.owner, file.group);
        for (std::size_t k = 0; k < 4; ++k) in_place[k] |= target.in_place && name == lane_names[k];
        return target;
    }

    // Whether `path` is a file that may be renamed, removed or changed: one that exists and,
    // as Windows asks, is not open.
    bool usable(const std::string& path) {
        if (!folder.has(path)) log.misuse(path + " used, but it is not there");
        if (open_.count(path) != 0) log.misuse(path + " used while open");
        return folder.has(path);
    }

    std::unique_ptr<platform::Writer> writer(std::shared_ptr<Entry> file, const std::string& path,
                                             bool appending = false) {
        open_.insert(path);
        return std::make_unique<MemoryWriter>(*this, std::move(file), path, appending);
    }

    Offers offers_;
    User user_;
    std::set<std::string> open_;  // the files open for writing
};

MemoryWriter::~MemoryWriter() {
    if (!closed_) files_.open_.erase(path_);
}

// A write that fails may have written part of the text. A write to the journal is a call of its
// own kind.
io::Problem MemoryWriter::write(const char* data, std::size_t size) {
    if (closed_) return files_.log.misuse("wrote to " + path_ + " once closed");
    const std::string text(data, size);
    io::Problem problem = files_.log.call(kind_on(Call::write, path_), path_);
    file_->text += problem ? text.substr(0, text.size() / 2) : text;
    return problem;
}

// The owner and group come first, and a failure may come after them.
io::Problem MemoryWriter::take_attributes(const io::Target& model) {
    if (closed_) return files_.log.misuse("copied attributes to " + path_ + " once closed");
    if (!files_.user_.can_give(model.owner, model.group)) return {path_, 0, "Operation not permitted"};
    file_->owner = model.owner;
    file_->group = model.group;
    if (io::Problem problem = files_.log.call(Call::attributes, path_)) return problem;
    file_->acl = files_.folder[model.path]->acl;
    file_->mode = model.mode;
    return {};
}

// Closed all the same, but what was written may not have reached the disk. What was added at a
// file's end is there all the same: the failure then cannot tell the run whether it is.
io::Problem MemoryWriter::close() {
    if (closed_) return files_.log.misuse("closed " + path_ + " twice");
    closed_ = true;
    files_.open_.erase(path_);
    io::Problem problem = files_.log.call(kind_on(Call::close, path_), path_);
    if (problem && !appending_) file_->text.resize(file_->text.size() / 2);
    return problem;
}

// A replacement tried on a file system in memory: what it came to, the calls it made, and what the
// folder held before and after.
struct Trial {
    const User* user = nullptr;
    Listing before;
    Listing after;
    Folder folder;  // as the run left it
    lane_split::Replaced replaced;
    CallLog log{{}};
    std::array<bool, 4> in_place{};
};

// The old images, with the texts `texts`.
void put_old_images(const OldImages& old, Folder& folder, const std::array<std::string, 4>& texts = old_images) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (!old.lanes[k]) continue;
        Entry image = *old.lanes[k];
        image.text = texts[k];
        folder.put(lane_names[k], image);
    }
}

Trial run(const Offers& file_system, const OldImages& old, std::vector<Fault> faults, const std::string& intruder = "",
          const std::map<std::string, std::string>& appearing = {}) {
    MemoryFileSystem files(file_system, *old.user, std::move(faults));
    files.intruder = intruder;
    files.appearing = appearing;
    put_old_images(old, files.folder);
    Trial trial;
    trial.user = old.user;
    trial.before = files.folder.listing();
    trial.replaced = lane_split::replace_lanes(files, new_images);
    trial.after = files.folder.listing();
    trial.folder = files.folder;
    trial.log = files.log;
    trial.in_place = files.in_place;
    return trial;
}

// The lane image whose file, or file beside it, `path` names.
std::string lane_of(const std::string& path) {
    for (const char* lane : lane_names) {
        if (path.rfind(lane, 0) == 0) return lane;
    }
    return "no lane: " + path;
}

std::size_t lane_index(const std::string& lane) {
    std::size_t k = 0;
    while (k < 3 && lane != lane_names[k]) ++k;
    return k;
}

// An undo that failed, as its message tells it.
struct FailedUndo {
    bool old_image = false;  // its old image could not be put back, or else its new image taken back
    std::string reason;
    std::string kept;  // where the old image is
};

std::optional<FailedUndo> failed_undo(const std::string& message) {
    const std::string put_back = "its old image could not be put back (",
                      taken_back = "its new image could not be taken back (";
    const std::string kept_in = "): it is in ";
    FailedUndo undo;
    if (message.rfind(put_back, 0) == 0) {
        const std::size_t end = message.rfind(kept_in);
        if (end == std::string::npos || end < put_back.size()) return std::nullopt;
        undo.old_image = true;
        undo.reason = message.substr(put_back.size(), end - put_back.size());
        undo.kept = message.substr(end + kept_in.size());
        return undo;
    }
    if (message.rfind(taken_back, 0) != 0 || message.back() != ')') return std::nullopt;
    undo.reason = message.substr(taken_back.size(), message.size() - taken_back.size() - 1);
    return undo;
}

// The old image of `lane` with the text `text` and all else it had.
Entry with_text(const Trial& r, const std::string& lane, const std::string& text) {
    Entry entry = r.before.at(lane);
    entry.text = text;
    return entry;
}

// What the folder may hold after an old image could not be put back on `lane`: its copy, or
// the old file itself, where the message says; and the lane as the undo left it.
void allow_lost_old_image(const Trial& r, const std::string& lane, const FailedUndo& undo, Listing& promised) {
    const std::string& new_image = new_images[lane_index(lane)];
    const Entry& old = r.before.at(lane);
    if (r.in_place[lane_index(lane)]) {
        // The copy is of this user's; the file itself keeps all but its text, which is the new
        // image or as much of it as was written, or as much of the old image as was written back.
        promised[undo.kept] = copy_of(*r.user, old.text);
        const auto after = r.after.find(lane);
        const bool written = after != r.after.end() && (new_image.rfind(after->second.text, 0) == 0 ||
                                                        old.text.rfind(after->second.text, 0) == 0);
        promised[lane] = with_text(r, lane, written ? after->second.text : new_image);
        return;
    }
    promised[undo.kept] = old;
    promised.erase(lane);
    // The new image may be in place, with all the old image had, or the lane may have none:
    // the old image was moved off and the new one never came.
    if (r.after.count(lane)) promised[lane] = with_text(r, lane, new_image);
}

// What the folder may hold after an undo that failed on `lane`, as `undo` tells it.
void allow_failed_undo(const Trial& r, const std::string& lane, const FailedUndo& undo, Listing& promised) {
    ASSERT_EQ(lane_of(lane), lane) << "a failed undo that names no lane image";
    if (undo.old_image) {
        ASSERT_TRUE(r.before.count(lane)) << lane << " had no old image to put back";
        allow_lost_old_image(r, lane, undo, promised);
        return;
    }
    EXPECT_FALSE(r.before.count(lane)) << lane << " had an old image, which take_back must put back";
    promised[lane] = new_file(*r.user, new_images[lane_index(lane)]);
}

// Whether `warning` tells that the commit, which could not be added to the journal, is there all
// the same: then the run is committed, as a recovery would take it.
bool committed_all_the_same(const io::Problem& warning) {
    return warning.file == io::journal_name &&
           warning.reason.find(": its entry \"placed\" is there all the same: the four new images are in place") !=
               std::string::npos;
}

// What the folder must hold after `r`, by what its messages say: every new image in place on
// success, with all that its old image had but its text, every old image back otherwise,
// except where an undo failed; and files that could not be removed, which the warnings name.
Listing promised_after(const Trial& r) {
    Listing promised = r.before;
    if (r.replaced.problems.empty()) {
        for (std::size_t k = 0; k < 4; ++k) {
            const bool old = r.before.count(lane_names[k]) != 0;
            promised[lane_names[k]] =
                old ? with_text(r, lane_names[k], new_images[k]) : new_file(*r.user, new_images[k]);
        }
    }
    for (std::size_t i = 1; i < r.replaced.problems.size(); ++i) {
        const io::Problem& problem = r.replaced.problems[i];
        const std::optional<FailedUndo> undo = failed_undo(problem.reason);
        if (!undo) {
            ADD_FAILURE() << "not a failed undo: " << problem.file << ": " << problem.reason;
            continue;
        }
        allow_failed_undo(r, problem.file, *undo, promised);
    }
    if (r.replaced.problems.size() > 1) {
        // An undo failed: the journal stays, for the next run to finish the undo, and a notice says so.
        const auto journal = r.after.find(io::journal_name);
        if (journal == r.after.end()) {
            ADD_FAILURE() << "an undo failed, and the journal that tells of it is gone";
        } else {
            promised[io::journal_name] = journal->second;
        }
        EXPECT_EQ(io::message("lane_split", r.replaced.notice),
                  "lane_split: .lane_split.journal is kept: the next run of lane_split or lane_join puts back what "
                  "it tells of");
    }
    for (const io::Problem& warning : r.replaced.warnings) {
        if (committed_all_the_same(warning)) continue;
        EXPECT_EQ(io::told_reason(warning).rfind("warning: could not be removed: ", 0), 0u) << warning.reason;
        EXPECT_NE(lane_of(warning.file), warning.file) << "a warning about a lane image itself";
        const auto left = r.after.find(warning.file);
        if (left == r.after.end()) {
            ADD_FAILURE() << "a warning names " << warning.file << ", which is not there";
        } else {
            promised[warning.file] = left->second;
        }
    }
    return promised;
}

// What holds of the calls of every run, whatever failed.
void expect_proper_calls(const Trial& r) {
    EXPECT_TRUE(r.log.misuses.empty()) << r.log.misuses.front();
    EXPECT_EQ(r.log.changes_not_held, 0) << "calls made while an interruption could end the run";
    EXPECT_FALSE(r.log.held) << "interruptions still held";
}

// What holds after every run, whatever failed.
void expect_a_clean_folder(const Trial& r) {
    expect_proper_calls(r);
    EXPECT_EQ(r.after, promised_after(r));
}

// Lane 4's image cannot be put in its place, whichever way it is put there: then every other
// lane must be undone.
const std::vector<Fault> last_lane_fails_faults = {
    {Call::exchange, 1, false, "injected: Lane4Fails", "data4.hex"},
    {Call::rename, 1, false, "injected: Lane4Fails", "data4.hex"},
    {Call::truncate, 1, false, "injected: Lane4Fails", "data4.hex"},
};

struct FaultCase {
    std::string name;
    const Offers* file_system;
    const OldImages* old;
    bool last_lane_fails = false;
    std::optional<Fault> fault;  // none: a clean run, but for lane 4

    std::vector<Fault> faults() const {
        std::vector<Fault> all = last_lane_fails ? last_lane_fails_faults : std::vector<Fault>{};
        if (fault) all.push_back(*fault);
        return all;
    }
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Every kind of call failing in turn, once or from then on, at each call that the run of `base`
// makes of it after its first failure, if any.
void add_each_call_failing(const FaultCase& base, std::vector<FaultCase>& cases) {
    const CallLog log = run(*base.file_system, *base.old, base.faults()).log;
    for (std::size_t kind = 0; kind < call_kinds; ++kind) {
        for (int nth = log.calls_to_first_failure[kind] + 1; nth <= log.calls[kind]; ++nth) {
            for (const bool lasting : {false, true}) {
                const std::string name = call_names[kind] + std::to_string(nth) + (lasting ? "OnwardFails" : "Fails");
                FaultCase c = base;
                c.name += name;
                c.fault = Fault{static_cast<Call>(kind), nth, lasting, "injected: " + name, ""};
                cases.push_back(std::move(c));
            }
        }
    }
}

// On each file system, for each set of old images: a clean run and each of its calls failing
// in turn; and a run in which lane 4's image cannot be put in place, alone and with each call
// of the undo that follows failing in turn.
std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (const Offers& file_system : file_systems) {
        for (const OldImages& old : old_image_sets) {
            const std::string prefix = std::string(file_system.name) + "_" + old.name + "_";
            cases.push_back({prefix + "NothingFails", &file_system, &old, false, std::nullopt});
            add_each_call_failing({prefix, &file_system, &old, false, std::nullopt}, cases);
            cases.push_back({prefix + "Lane4Fails", &file_system, &old, true, std::nullopt});
            add_each_call_failing({prefix + "Lane4FailsAnd", &file_system, &old, true, std::nullopt}, cases);
        }
    }
    return cases;
}

// The first problem of a run that `c` made fail, and any undo that failed too.
void expect_problems_told(const FaultCase& c, const Trial& r) {
    const io::Problem& first = r.replaced.problems.front();
    EXPECT_EQ(first.line, 0u);
    // A write to the journal that fails stops the run before the step it would have recorded:
    // where lane 4 is to fail, before lane 4's rename, once the exchange that fails before it
    // has been got over.
    if (c.fault && c.fault->call == Call::journal && first.reason == c.fault->reason) {
        EXPECT_EQ(first.file, io::journal_name);
    } else {
        const std::string& failed = r.log.failed.front();
        EXPECT_EQ(first.file, failed == io::journal_name ? failed : lane_of(failed));
        EXPECT_EQ(first.reason, c.last_lane_fails ? last_lane_fails_faults[0].reason : c.fault->reason);
        if (c.last_lane_fails) {
            EXPECT_EQ(first.file, "data4.hex");
        }
    }
    for (std::size_t i = 1; i < r.replaced.problems.size(); ++i) {
        const std::optional<FailedUndo> undo = failed_undo(r.replaced.problems[i].reason);
        ASSERT_TRUE(c.fault) << "an undo failed, but no call of it was made to fail";
        if (undo) {
            EXPECT_EQ(undo->reason, c.fault->reason);
        }
    }
}

// A journal that a run left (an undo failed, or the journal could not be removed) is one that
// the next run reads and follows: then every lane holds its old image, or every lane its new one.
void expect_journal_followed(const FaultCase& c, const Trial& r) {
    if (!r.folder.has(io::journal_name)) return;
    MemoryFileSystem next(*c.file_system, *c.old->user, {});
    next.folder = r.folder;
    const lane_split::Recovery recovery = lane_split::recover(next);
    EXPECT_FALSE(recovery.problem) << recovery.problem.reason;
    bool all_old = true, all_new = true;
    for (std::size_t k = 0; k < 4; ++k) {
        const char* const lane = lane_names[k];
        const std::string now = next.folder.has(lane) ? next.folder[lane]->text : "no file";
        all_old = all_old && now == (r.before.count(lane) != 0 ? r.before.at(lane).text : "no file");
        all_new = all_new && now == new_images[k];
    }
    EXPECT_TRUE(all_old || all_new) << "the next run left lanes of two runs";
}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, LeaveEveryNewImageInPlaceOrEveryOldImageBack) {
    const FaultCase& c = GetParam();
    const Trial r = run(*c.file_system, *c.old, c.faults());
    expect_a_clean_folder(r);
    expect_journal_followed(c, r);
    if (c.faults().empty()) {
        EXPECT_TRUE(r.replaced.problems.empty()) << r.replaced.problems.front().reason;
        EXPECT_TRUE(r.replaced.warnings.empty()) << r.replaced.warnings.front().reason;
        return;
    }
    ASSERT_FALSE(r.log.failed.empty()) << "the call to fail was never made";
    if (c.last_lane_fails && c.fault) {
        ASSERT_GE(r.log.failed.size(), 2u) << "the call of the undo to fail was never made";
    }
    if (r.replaced.problems.empty()) {
        // A journal's entry that could not be added may be there all the same: the commit's is
        // followed, as a recovery would follow it.
        const bool committed = !r.replaced.warnings.empty() && committed_all_the_same(r.replaced.warnings.front());
        EXPECT_TRUE(!c.last_lane_fails &&
                    (can_be_got_over(c.fault->call) || (committed && c.fault->call == Call::journal)))
            << "a failed call went unreported";
        for (const io::Problem& warning : r.replaced.warnings) {
            if (committed && &warning == &r.replaced.warnings.front()) continue;
            EXPECT_EQ(io::told_reason(warning), "warning: could not be removed: " + c.fault->reason);
        }
        return;
    }
    expect_problems_told(c, r);
}

INSTANTIATE_TEST_SUITE_P(Replace, Faults, testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return info.param.name; });

// Once the new images are in place, the old ones are removed: one that cannot be is warned
// of and left, and the run still succeeds. Each file system keeps the old images its own way,
// and images written in place are kept as copies.
TEST(CleanUp, WarnsOfAFileItCannotRemoveAndStillSucceeds) {
    for (const Offers& file_system : file_systems) {
        for (const OldImages* old : {&old_image_sets[1], &old_image_sets[3]}) {
            SCOPED_TRACE(std::string(file_system.name) + " " + old->name);
            const Trial r = run(file_system, *old, {{Call::remove, 1, false, "Device or resource busy", ""}});
            expect_a_clean_folder(r);
            EXPECT_TRUE(r.replaced.problems.empty());
            ASSERT_EQ(r.replaced.warnings.size(), 1u);
            ASSERT_EQ(r.log.failed.size(), 1u);
            const io::Problem& warning = r.replaced.warnings.front();
            EXPECT_EQ(
                io::message("lane_split", warning),
                "lane_split: " + r.log.failed.front() + ": warning: could not be removed: Device or resource busy");
            ASSERT_TRUE(r.after.count(warning.file));
            EXPECT_EQ(r.after.at(warning.file).text, old_images[0]) << "lane 1's old image is the first removed";
        }
    }
}

// The commit's entry written, and then its file's close failing: the journal tells that the four
// new images are in place, and the run keeps them, as a recovery would. Had it undone them, with
// an undo that failed, the journal that it kept would have told the next run to finish the run
// instead, and to remove lane 1's old image, kept beside it, as a leftover.
TEST(Commit, ThatIsInTheJournalAllTheSameIsFollowed) {
    const Offers& exchange = file_systems[0];
    const OldImages& old = old_image_sets[1];
    // The commit's close is the run's last call on the journal, whose removal is a removal.
    const int journal_calls = run(exchange, old, {}).log.calls[static_cast<std::size_t>(Call::journal)];
    const Trial r = run(exchange, old,
                        {{Call::journal, journal_calls, false, "Input/output error", ""},
                         {Call::rename, 1, true, "Permission denied", ""}});
    expect_a_clean_folder(r);
    ASSERT_EQ(r.log.failed, std::vector<std::string>{io::journal_name});
    EXPECT_TRUE(r.replaced.problems.empty()) << r.replaced.problems.front().reason;
    ASSERT_EQ(r.replaced.warnings.size(), 1u);
    EXPECT_EQ(io::message("lane_split", r.replaced.warnings[0]),
              "lane_split: .lane_split.journal: warning: Input/output error: its entry \"placed\" is there all the "
              "same: the four new images are in place");
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r.after.at(lane_names[k]).text, new_images[k]) << lane_names[k];
    EXPECT_FALSE(r.after.count(io::journal_name));
}

// An undo that fails too: the messages after the first tell what could not be undone.
struct UndoCase {
    const char* name;
    const Offers* file_system;
    const OldImages* old;
    std::vector<Fault> faults;
    std::vector<std::string> messages;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class FailedUndos : public testing::TestWithParam<UndoCase> {};

TEST_P(FailedUndos, SayWhatCouldNotBeUndone) {
    const UndoCase& c = GetParam();
    const Trial r = run(*c.file_system, *c.old, c.faults);
    expect_a_clean_folder(r);
    std::vector<std::string> messages;
    for (const io::Problem& problem : r.replaced.problems) messages.push_back(io::message("lane_split", problem));
    EXPECT_EQ(messages, c.messages);
    EXPECT_TRUE(r.replaced.warnings.empty());
}

// With old images moved aside, lane 2's new image cannot take its place, and from then on no
// rename succeeds: lane 2 has no image, lane 1 keeps its new one, and both old images stay
// where they were moved. Without old images, lane 1's new image cannot be removed again. With
// images written in place, lane 3's is cut short by a full disk, and lane 2's copy cannot be
// written back: it stays beside it.
const UndoCase undo_cases[] = {
    {"OldImagesThatCannotBePutBack",
     &file_systems[2],
     &old_image_sets[1],
     {{Call::rename, 4, true, "Permission denied", ""}},
     {"lane_split: data2.hex: Permission denied",
      "lane_split: data2.hex: its old image could not be put back (Permission denied): it is in data2.hex.4242-0.old",
      "lane_split: data1.hex: its old image could not be put back (Permission denied): it is in data1.hex.4242-0.old"}},
    {"ANewImageThatCannotBeTakenBack",
     &file_systems[1],
     &old_image_sets[0],
     {{Call::rename, 2, false, "Device or resource busy", ""}, {Call::remove, 1, false, "Permission denied", ""}},
     {"lane_split: data2.hex: Device or resource busy",
      "lane_split: data1.hex: its new image could not be taken back (Permission denied)"}},
    {"AnImageWrittenInPlaceThatCannotBePutBack",
     &file_systems[0],
     &old_image_sets[3],
     {{Call::write, 1, false, "No space left on device", "data3.hex"},
      {Call::truncate, 2, false, "Input/output error", "data2.hex"}},
     {"lane_split: data3.hex: No space left on device",
      "lane_split: data2.hex: its old image could not be put back (Input/output error): it is in "
      "data2.hex.4242-0.old"}},
};

INSTANTIATE_TEST_SUITE_P(Replace, FailedUndos, testing::ValuesIn(undo_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program puts a file of its own in a lane's place just as the run's new image fails to
// take it: the undo leaves that file as it is, and an old image moved off for the new one stays
// where it was kept, which a message names. The other lanes get their old images back.
struct IntruderCase {
    const char* name;
    const OldImages* old;
    Fault fault;  // a rename, which leaves the intruder
    std::size_t lane;
    std::vector<std::string> messages;
};

void PrintTo(const IntruderCase& c, std::ostream* os) { *os << c.name; }

class Intruders : public testing::TestWithParam<IntruderCase> {};

TEST_P(Intruders, AreLeftAloneByTheUndo) {
    const IntruderCase& c = GetParam();
    const std::string intruder = "another program's";
    const Trial r = run(file_systems[2], *c.old, {c.fault}, intruder);
    expect_proper_calls(r);
    std::vector<std::string> messages;
    for (const io::Problem& problem : r.replaced.problems) messages.push_back(io::message("lane_split", problem));
    EXPECT_EQ(messages, c.messages);
    const std::string lane = lane_names[c.lane];
    Listing expected = r.before;
    expected[lane] = copy_of(*c.old->user, intruder);
    if (c.old->lanes[c.lane]) expected[lane + ".4242-0.old"] = r.before.at(lane);
    // An old image that could not be put back is told of by the journal too, which is kept.
    if (c.messages.size() > 1 && r.after.count(io::journal_name))
        expected[io::journal_name] = r.after.at(io::journal_name);
    EXPECT_EQ(c.messages.size() > 1, r.after.count(io::journal_name) == 1);
    EXPECT_EQ(r.after, expected);
}

// With old images moved aside, each lane's own are the renames 2k - 1 (the old image off) and
// 2k (the new one in); without, rename k puts lane k's new image in place.
const IntruderCase intruder_cases[] = {
    {"InLane1",
     &old_image_sets[1],
     {Call::rename, 2, false, "Access is denied", ""},
     0,
     {"lane_split: data1.hex: Access is denied",
      "lane_split: data1.hex: its old image could not be put back (file exists): it is in data1.hex.4242-0.old"}},
    {"InLane3",
     &old_image_sets[1],
     {Call::rename, 6, false, "Access is denied", ""},
     2,
     {"lane_split: data3.hex: Access is denied",
      "lane_split: data3.hex: its old image could not be put back (file exists): it is in data3.hex.4242-0.old"}},
    {"InANewLane",
     &old_image_sets[0],
     {Call::rename, 2, false, "Access is denied", ""},
     1,
     {"lane_split: data2.hex: Access is denied"}},
};

INSTANTIATE_TEST_SUITE_P(Replace, Intruders, testing::ValuesIn(intruder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program saves a file under the name of a lane that had no image (the simulator saves a
// memory as data1.hex) while the run writes its new images: the new image does not take that
// name unseen. The file is the lane's old image from then on: replaced with the others if all
// goes well, and back in its place, as saved, if another lane fails.
struct AppearingCase {
    const char* name;
    std::optional<Fault> fault;
    std::vector<std::string> messages;  // none when the run succeeds
};

void PrintTo(const AppearingCase& c, std::ostream* os) { *os << c.name; }

class SavedMeanwhile : public testing::TestWithParam<AppearingCase> {};

TEST_P(SavedMeanwhile, IsKeptLikeAnOldImage) {
    const AppearingCase& c = GetParam();
    const std::string saved = "saved by the simulator\n";
    for (const Offers& file_system : file_systems) {
        SCOPED_TRACE(file_system.name);
        std::vector<Fault> faults;
        if (c.fault) faults.push_back(*c.fault);
        const Trial r = run(file_system, old_image_sets[2], faults, "", {{lane_names[0], saved}});
        expect_proper_calls(r);
        std::vector<std::string> messages;
        for (const io::Problem& problem : r.replaced.problems) messages.push_back(io::message("lane_split", problem));
        EXPECT_EQ(messages, c.messages);
        Listing expected = r.before;
        if (c.messages.empty()) {
            for (std::size_t k = 0; k < 4; ++k) {
                const auto old = old_image_sets[2].lanes[k];
                Entry image = old ? *old : new_file(student, "");
                image.text = new_images[k];
                expected[lane_names[k]] = image;
            }
        } else {
            expected[lane_names[0]] = copy_of(student, saved);
        }
        EXPECT_EQ(r.after, expected);
    }
}

const AppearingCase appearing_cases[] = {
    {"ReplacedWithTheOtherLanes", std::nullopt, {}},
    {"PutBackWhenALaterLaneFails",
     Fault{Call::rename, 1, true, "Access is denied", "data3.hex"},
     {"lane_split: data3.hex: Access is denied"}},
};

INSTANTIATE_TEST_SUITE_P(Replace, SavedMeanwhile, testing::ValuesIn(appearing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run stopped before one of the changes it makes of the folder, as SIGKILL
// stops it, and then the recovery that the next run makes first, itself stopped before its
// change `recovery_stop` (0: never) and then made again.
struct StoppedRun {
    Listing before;
    bool journal_left = false;  // the stopped run left its journal, begun
    Listing after;              // once recovered
    lane_split::Recovery recovery;
    bool recovery_stopped = false;  // and then made again
    CallLog recovery_log{{}};
};

StoppedRun stop_and_recover(const Offers& file_system, const OldImages& old, const std::vector<Fault>& faults,
                            const std::array<std::string, 4>& old_texts, int stop, int recovery_stop) {
    StoppedRun stopped;
    MemoryFileSystem files(file_system, *old.user, faults);
    put_old_images(old, files.folder, old_texts);
    stopped.before = files.folder.listing();
    files.log.stop_at = stop;
    try {
        lane_split::replace_lanes(files, new_images);
    } catch (const Stopped&) {
    }
    lane_split::Journal journal;
    stopped.journal_left = files.folder.has(io::journal_name) &&
                           lane_split::read_journal(files.folder[io::journal_name]->text, journal) && journal.begun;
    Folder folder = files.folder;
    for (bool again = true; again;) {
        MemoryFileSystem next(file_system, *old.user, {});
        next.folder = folder;
        next.log.stop_at = recovery_stop;
        again = false;
        try {
            stopped.recovery = lane_split::recover(next);
        } catch (const Stopped&) {
            again = stopped.recovery_stopped = true;
            recovery_stop = 0;
        }
        folder = next.folder;
        stopped.recovery_log = next.log;
    }
    stopped.after = folder.listing();
    return stopped;
}

// The folder with every new image in place, as a successful run leaves it.
Listing all_new(const User& user, const Listing& before) {
    Trial done;
    done.user = &user;
    done.before = before;
    return promised_after(done);
}

// The folder as it was, but for what a run stopped before its journal left beside the lane
// images: its new images, and copies of old ones, which hold nothing that is not elsewhere.
Listing without_leftovers(const Listing& after, const Listing& before) {
    Listing kept;
    for (const auto& [name, entry] : after) {
        if (before.count(name) || name.find(".4242-") == std::string::npos) kept[name] = entry;
    }
    return kept;
}

// On each file system, for each set of old images, whether their texts differ from the new ones
// or not (a run again on the same word image), a run that succeeds and one whose lane 4 fails,
// each stopped before each of its changes in turn, and its recovery stopped before each of its
// own: once recovered, every lane holds its old image or every lane its new one.
TEST(Stops, AreFinishedOrUndoneByTheNextRun) {
    int stops = 0;
    for (const Offers& file_system : file_systems) {
        for (const OldImages& old : old_image_sets) {
            for (const auto& [lane4_fails, old_texts] : {std::pair{false, old_images}, std::pair{true, old_images},
                                                         std::pair{false, new_images}, std::pair{true, new_images}}) {
                const std::vector<Fault> faults = lane4_fails ? last_lane_fails_faults : std::vector<Fault>{};
                const int changes = run(file_system, old, faults).log.changes;
                for (int stop = 1; stop <= changes; ++stop) {
                    for (int recovery_stop = 0;; ++recovery_stop) {
                        SCOPED_TRACE(
                            std::string(file_system.name) + " " + old.name + (lane4_fails ? " lane 4 fails" : "") +
                            (old_texts == new_images ? " old texts the new ones" : "") + ", stopped before change " +
                            std::to_string(stop) + ", its recovery before " + std::to_string(recovery_stop));
                        ++stops;
                        const StoppedRun r = stop_and_recover(file_system, old, faults, old_texts, stop, recovery_stop);
                        EXPECT_FALSE(r.recovery.problem) << r.recovery.problem.reason;
                        EXPECT_TRUE(r.recovery.warnings.empty()) << r.recovery.warnings.front().file;
                        EXPECT_TRUE(r.recovery_log.misuses.empty()) << r.recovery_log.misuses.front();
                        EXPECT_EQ(r.recovery_log.changes_not_held, 0);
                        const Listing news = all_new(*old.user, r.before);
                        if (!r.journal_left) {
                            EXPECT_EQ(without_leftovers(r.after, r.before), r.before);
                        } else if (r.after != news) {
                            EXPECT_EQ(r.after, r.before);
                        }
                        if (r.journal_left && news != r.before) {
                            const std::string said = r.after == news ? "were in place" : "it is undone";
                            EXPECT_NE(r.recovery.notice.reason.find(said), std::string::npos)
                                << r.recovery.notice.reason;
                        }
                        if (!r.recovery_stopped && recovery_stop > 0) break;
                    }
                }
            }
        }
    }
    EXPECT_GT(stops, 0);
}

// The folder as a run on `file_system` with the old images `old` leaves it, stopped before its
// first change after which `wanted` holds of the folder.
template <typename Wanted>
std::optional<Folder> stopped_on(const Offers& file_system, const OldImages& old, Wanted wanted) {
    for (int stop = 1; stop < 200; ++stop) {
        MemoryFileSystem files(file_system, *old.user, {});
        put_old_images(old, files.folder);
        files.log.stop_at = stop;
        try {
            lane_split::replace_lanes(files, new_images);
        } catch (const Stopped&) {
        }
        if (wanted(files.folder)) return files.folder;
    }
    return std::nullopt;
}

// The same on the MoveAside file system with old images.
template <typename Wanted>
std::optional<Folder> stopped_where(Wanted wanted) {
    return stopped_on(file_systems[2], old_image_sets[1], wanted);
}

// The folder of a run on the MoveAside file system stopped with its journal begun.
std::optional<Folder> stopped_begun() {
    return stopped_where([](Folder& f) {
        lane_split::Journal journal;
        return f.has(io::journal_name) && lane_split::read_journal(f[io::journal_name]->text, journal) && journal.begun;
    });
}

// The stopped run's journal is of a process that runs still (a run of another Windows session,
// which takes no turn with this one): nothing is done, and the run is told of.
TEST(Stops, OfARunThatGoesOnAreLeftToIt) {
    const std::optional<Folder> stopped = stopped_begun();
    ASSERT_TRUE(stopped) << "no stop with a journal begun";
    MemoryFileSystem next(file_systems[2], student, {});
    next.folder = *stopped;
    next.running = 4242;
    next.process = 4343;
    const lane_split::Recovery r = lane_split::recover(next);
    EXPECT_EQ(io::message("lane_join", r.problem),
              "lane_join: .lane_split.journal: a run of lane_split (process 4242) is putting its lane images in "
              "place here: try again once it is over");
    EXPECT_EQ(next.folder.listing(), stopped->listing());
}

// Process ids are reused: on Windows a new Wine session gives its first process the id that the
// killed run had. A journal of this very process is no run that goes on: it is recovered.
TEST(Stops, OfThisVeryProcessIdAreRecovered) {
    const std::optional<Folder> stopped = stopped_begun();
    ASSERT_TRUE(stopped) << "no stop with a journal begun";
    MemoryFileSystem next(file_systems[2], student, {});
    next.folder = *stopped;
    next.running = 4242;
    next.process = 4242;
    const lane_split::Recovery r = lane_split::recover(next);
    EXPECT_FALSE(r.problem) << r.problem.reason;
    EXPECT_NE(r.notice.reason.find("was stopped"), std::string::npos) << r.notice.reason;
    EXPECT_FALSE(next.folder.has(io::journal_name));
}

// What the recovery `r` leaves in `next` where lane 1 was saved as `saved` since the stop: the
// lane as saved, and its old image kept beside it and told of.
void expect_saved_lane1_kept(MemoryFileSystem& next, const lane_split::Recovery& r, const std::string& saved) {
    EXPECT_FALSE(r.problem) << r.problem.reason;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(io::message("lane_split", r.warnings[0]),
              "lane_split: data1.hex.4242-0.old: warning: kept: it may hold the image that data1.hex held before a "
              "run of lane_split that was stopped, and data1.hex has changed since");
    EXPECT_EQ(next.folder[std::string("data1.hex")]->text, saved);
    EXPECT_EQ(next.folder[std::string("data1.hex.4242-0.old")]->text, old_images[0]);
}

// A lane image that changed after the run was stopped (the simulator saved a memory under its
// name) is left as it is, and the old image that the run had moved aside is kept and told of,
// not removed: it may be the only copy of what the lane held.
TEST(Stops, KeepAnOldImageWhoseLaneChangedSince) {
    const std::optional<Folder> stopped = stopped_where(
        [](Folder& f) { return !f.has("data1.hex") && f.has("data1.hex.4242-0.old") && f.has(io::journal_name); });
    ASSERT_TRUE(stopped) << "no stop with lane 1's old image moved aside";
    const std::string saved = "saved meanwhile\n";
    MemoryFileSystem next(file_systems[2], student, {});
    next.folder = *stopped;
    next.folder.put("data1.hex", copy_of(student, saved));
    const lane_split::Recovery r = lane_split::recover(next);
    expect_saved_lane1_kept(next, r, saved);
    EXPECT_FALSE(next.folder.has(io::journal_name));
}

// A journal that lost its entries from "begun" on (a power cut may leave one so) while lanes 1
// to 3 were swapped with their temporaries, which hold the old images now: it says the run was only
// prepared. The recovery removes no temporary, changes nothing, and says why and which files may
// hold the old images; the journal stays until the user has looked.
TEST(Stops, OfAJournalBehindItsRunChangeNothing) {
    const std::optional<Folder> stopped = stopped_on(file_systems[0], old_image_sets[1], [](Folder& f) {
        return f.has("data3.hex.4242-0.tmp") && f[std::string("data3.hex.4242-0.tmp")]->text == old_images[2] &&
               f.has("data4.hex.4242-0.tmp") && f[std::string("data4.hex.4242-0.tmp")]->text == new_images[3];
    });
    ASSERT_TRUE(stopped) << "no stop with lanes 1 to 3 swapped";
    for (const char* lost : {"begun\n", "writing"}) {
        MemoryFileSystem next(file_systems[0], student, {});
        next.folder = *stopped;
        std::string& journal = next.folder[io::journal_name]->text;
        const std::size_t at = journal.find(lost);
        if (at == std::string::npos) continue;
        journal.erase(at);
        const Listing before = next.folder.listing();
        const lane_split::Recovery r = lane_split::recover(next);
        EXPECT_EQ(r.problem.file, io::journal_name);
        EXPECT_NE(r.problem.reason.find("the journal is behind what the run did"), std::string::npos)
            << r.problem.reason;
        EXPECT_NE(r.problem.reason.find("data1.hex.4242-0.tmp, data2.hex.4242-0.tmp, data3.hex.4242-0.tmp"),
                  std::string::npos)
            << r.problem.reason;
        EXPECT_EQ(next.folder.listing(), before);
    }
}

// A lane written in place whose "writing" entry was lost: its target holds part of the new image,
// no longer the old one that its copy holds, and the copy is kept, the journal with it.
TEST(Stops, OfAJournalBehindALaneWrittenInPlaceKeepItsCopy) {
    const std::optional<Folder> stopped = stopped_on(file_systems[0], old_image_sets[3], [](Folder& f) {
        return f.has("data1.hex") && f[std::string("data1.hex")]->text == new_images[0];
    });
    ASSERT_TRUE(stopped) << "no stop with lane 1 written in place";
    MemoryFileSystem next(file_systems[0], student, {});
    next.folder = *stopped;
    std::string& journal = next.folder[io::journal_name]->text;
    journal.erase(journal.find("begun\n"));
    const Listing before = next.folder.listing();
    const lane_split::Recovery r = lane_split::recover(next);
    EXPECT_NE(r.problem.reason.find("data1.hex shows a change that the run made only later"), std::string::npos)
        << r.problem.reason;
    EXPECT_EQ(next.folder.listing(), before);
}

// An undo that failed keeps the journal: the next run, once nothing fails, puts back what it could
// not, and says that the run is undone.
TEST_P(FailedUndos, AreFinishedByTheNextRun) {
    const UndoCase& c = GetParam();
    const Trial r = run(*c.file_system, *c.old, c.faults);
    MemoryFileSystem next(*c.file_system, *c.old->user, {});
    for (const auto& [name, entry] : r.after) next.folder.put(name, entry);
    const lane_split::Recovery recovery = lane_split::recover(next);
    EXPECT_FALSE(recovery.problem) << recovery.problem.reason;
    EXPECT_TRUE(recovery.warnings.empty()) << recovery.warnings.front().reason;
    EXPECT_NE(recovery.notice.reason.find("it is undone"), std::string::npos) << recovery.notice.reason;
    EXPECT_EQ(next.folder.listing(), r.before);
}

// The journal's text in `folder`, or "" where it has none.
std::string journal_in(Folder& folder) {
    return folder.has(io::journal_name) ? folder[io::journal_name]->text : std::string();
}

// The simulator saves a memory over a lane written in place once the run was stopped: before the
// run wrote its new image there, or after. The undo leaves the lane as saved, and keeps the copy of
// its old image, which it tells of, as it keeps an old image moved aside.
struct SavedInPlaceCase {
    const char* name;
    const char* journal_ends;  // how the journal of the run ends where it was stopped
};

void PrintTo(const SavedInPlaceCase& c, std::ostream* os) { *os << c.name; }

class SavedOverALaneWrittenInPlace : public testing::TestWithParam<SavedInPlaceCase> {};

TEST_P(SavedOverALaneWrittenInPlace, IsKeptWithTheCopyOfItsOldImage) {
    const std::string ends = GetParam().journal_ends;
    const std::optional<Folder> stopped = stopped_on(file_systems[0], old_image_sets[3], [&](Folder& f) {
        const std::string journal = journal_in(f);
        return journal.size() >= ends.size() && journal.compare(journal.size() - ends.size(), ends.size(), ends) == 0;
    });
    ASSERT_TRUE(stopped) << "no stop with a journal that ends in " << ends;
    const std::string saved = "saved by the simulator\n";
    MemoryFileSystem next(file_systems[0], student, {});
    next.folder = *stopped;
    next.folder[std::string("data1.hex")]->text = saved;
    const lane_split::Recovery r = lane_split::recover(next);
    expect_saved_lane1_kept(next, r, saved);
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(next.folder[lane_names[k]]->text, old_images[k]) << lane_names[k];
    EXPECT_FALSE(next.folder.has(io::journal_name));
}

const SavedInPlaceCase saved_in_place_cases[] = {
    {"BeforeTheRunWroteIt", "begun\n"},
    {"AfterTheRunWroteIt", "written 1\n"},
};

INSTANTIATE_TEST_SUITE_P(Stops, SavedOverALaneWrittenInPlace, testing::ValuesIn(saved_in_place_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal that no run of lane_split wrote so: changed since (a name with "..", an absolute
// path, data.hex, a name of no run's pattern, a link under a name it records), cut short, empty
// (as a power cut leaves one), of something else, larger than any journal, or no file at all.
// The recovery changes nothing, keeps the journal, and says what it found, what may hold old
// images and what to do: both tools then stop.
struct TamperedCase {
    const char* name;
    // Makes the journal of a run stopped with lane 1's old image moved aside into the tampered one.
    void (*tamper)(MemoryFileSystem& files, std::string& journal);
    const char* said;       // what the message says of the journal, before what to do
    const char* also = "";  // the file of another run's that it names, which may hold an old image too
};

void PrintTo(const TamperedCase& c, std::ostream* os) { *os << c.name; }

// A name as the journal records it.
std::string field(const std::string& name) { return std::to_string(name.size()) + ":" + name; }

const std::string aside_of_lane1 = field("data1.hex.4242-0.old");

// Records `name` as lane 1's old image, and puts a file of the user's there that the recovery
// would move into lane 1's place.
void aside_named(MemoryFileSystem& files, std::string& journal, const std::string& name) {
    journal.replace(journal.find(aside_of_lane1), aside_of_lane1.size(), field(name));
    files.folder.put(name, copy_of(student, "a file of the user's\n"));
}

// Puts in `next` the folder of a run stopped, as stopped_where() finds it, once lane 1's old image
// was moved aside; false where no stop left it so.
bool stopped_with_lane1_aside(MemoryFileSystem& next) {
    const std::optional<Folder> stopped = stopped_where(
        [](Folder& f) { return journal_in(f).find(aside_of_lane1) != std::string::npos && !f.has("data1.hex"); });
    if (stopped) next.folder = *stopped;
    return stopped.has_value();
}

class TamperedJournals : public testing::TestWithParam<TamperedCase> {};

TEST_P(TamperedJournals, AreToldOfAndChangeNothing) {
    MemoryFileSystem next(file_systems[2], student, {});
    ASSERT_TRUE(stopped_with_lane1_aside(next)) << "no stop with lane 1's old image moved aside";
    std::string journal = journal_in(next.folder);
    GetParam().tamper(next, journal);
    if (next.folder.has(io::journal_name)) next.folder[io::journal_name]->text = journal;
    const Listing before = next.folder.listing();
    const lane_split::Recovery r = lane_split::recover(next);
    EXPECT_EQ(io::message("lane_join", r.problem),
              std::string("lane_join: .lane_split.journal: ") + GetParam().said +
                  ": the tools leave the lane images as they are, which a run of lane_split that was stopped (by a "
                  "power cut, perhaps) may have left part old, part new: check them, or make them anew with "
                  "lane_split (which never writes data.hex), once this journal is removed; data1.hex.4242-0.old, "
                  "data1.hex.4242-0.tmp, " +
                  GetParam().also +
                  "data2.hex.4242-0.tmp, data3.hex.4242-0.tmp, data4.hex.4242-0.tmp may hold old images");
    EXPECT_FALSE(r.notice);
    EXPECT_EQ(next.folder.listing(), before);
    EXPECT_TRUE(next.log.misuses.empty()) << next.log.misuses.front();
}

const char not_whole[] = "it is not a whole journal as lane_split writes one (cut short, changed or of something else)";

const TamperedCase tampered_cases[] = {
    {"AFolderAbove", [](MemoryFileSystem& f, std::string& j) { aside_named(f, j, "../outside/keep.txt"); },
     "it names ../outside/keep.txt, which is no file of a run of lane_split's"},
    {"AnAbsolutePath", [](MemoryFileSystem& f, std::string& j) { aside_named(f, j, "/home/student/keep.txt"); },
     "it names /home/student/keep.txt, which is no file of a run of lane_split's"},
    {"TheWordImage", [](MemoryFileSystem& f, std::string& j) { aside_named(f, j, "data.hex"); },
     "it names data.hex, which is no file of a run of lane_split's"},
    {"ANameOfNoRun", [](MemoryFileSystem& f, std::string& j) { aside_named(f, j, "data1.hex.old"); },
     "it names data1.hex.old, which is no file of a run of lane_split's"},
    {"ANameOfAnotherRun", [](MemoryFileSystem& f, std::string& j) { aside_named(f, j, "data1.hex.4243-0.old"); },
     "it names data1.hex.4243-0.old, which is no file of a run of lane_split's", "data1.hex.4243-0.old, "},
    {"AnotherTarget", [](MemoryFileSystem&, std::string& j) { j.replace(j.find("9:data2.hex"), 11, "8:keep.txt"); },
     "it names keep.txt, which is no file of a run of lane_split's"},
    {"CutShort", [](MemoryFileSystem&, std::string& j) { j.resize(j.size() / 2); }, not_whole},
    {"CutShortInItsLastEntry", [](MemoryFileSystem&, std::string& j) { j.pop_back(); }, not_whole},
    {"Empty", [](MemoryFileSystem&, std::string& j) { j.clear(); }, not_whole},
    {"OneByteChanged", [](MemoryFileSystem&, std::string& j) { j[j.find("lane 1")] = 'L'; }, not_whole},
    {"Binary",
     [](MemoryFileSystem&, std::string& j) {
         j = std::string(
             "\x7f"
             "ELF\0\0\x01\xff",
             8);
     },
     not_whole},
    {"Huge",
     [](MemoryFileSystem&, std::string& j) {
         while (j.size() <= lane_split::journal_limit) j += aside_of_lane1;
     },
     "it cannot be read (it has more than 67584 bytes)"},
    {"ALink", [](MemoryFileSystem& f, std::string&) { f.links.insert(io::journal_name); },
     "it is no file (a link, perhaps one that leads nowhere, or a folder)"},
};

INSTANTIATE_TEST_SUITE_P(Stops, TamperedJournals, testing::ValuesIn(tampered_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link under a name that the journal records (its user's, in a folder of theirs) would be moved
// into the lane's place: it is refused, with the journal kept for another try once it is gone.
TEST(Stops, MoveNoLinkUnderARecordedName) {
    MemoryFileSystem next(file_systems[2], student, {});
    ASSERT_TRUE(stopped_with_lane1_aside(next)) << "no stop with lane 1's old image moved aside";
    next.links.insert("data1.hex.4242-0.old");
    const Listing before = next.folder.listing();
    const lane_split::Recovery r = lane_split::recover(next);
    EXPECT_EQ(io::message("lane_join", r.problem),
              "lane_join: data1.hex.4242-0.old: it is no file (a link, perhaps), and the recovery moves and removes "
              "only files: a run of lane_split that was stopped halfway could not be finished or undone "
              "(.lane_split.journal tells of it, for the next run to try again)");
    EXPECT_EQ(next.folder.listing(), before);
}

}  // namespace
