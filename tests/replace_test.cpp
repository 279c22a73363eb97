// The replacement of the lane images against a host that imitates a folder in memory and can
// be made to fail any call: whatever fails, either every lane holds its new image, or every
// old image is back as it was, or a message says where an old image is kept.
#include "split/replace.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};
const std::array<std::string, 4> new_images = {"v2.0 raw\nde\n", "v2.0 raw\nad\n", "v2.0 raw\nbe\n", "v2.0 raw\nef\n"};
const std::array<std::string, 4> old_images = {"old 1\n", "old 2\n", "old 3\n", "old 4\n"};
// Modes of the old images, none of them that of a new file, so that one not copied shows.
constexpr unsigned old_modes[4] = {0600, 0640, 0444, 0660};
constexpr unsigned new_file_mode = 0644;

// The host calls that can fail, each of a kind of its own.
enum class Call { target, create, write, close, mode, exchange, link, rename, remove, count };
constexpr std::size_t call_kinds = static_cast<std::size_t>(Call::count);
const char* const call_names[call_kinds] = {"Target",   "Create", "Write",  "Close", "Mode",
                                            "Exchange", "Link",   "Rename", "Remove"};

// The failure of a call that the replacement gets over without failing: an exchange or a link
// that cannot be made is done another way, and a file left behind is warned of.
bool can_be_got_over(Call call) { return call == Call::exchange || call == Call::link || call == Call::remove; }

// What a file system offers besides renaming: Linux's exchange of two names in one step (it
// has hard links too), hard links alone, or neither, where old images are moved aside.
struct FileSystem {
    const char* name;
    bool exchange;
    bool links;
};
const FileSystem file_systems[] = {{"Exchange", true, true}, {"LinksOnly", false, true}, {"MoveAside", false, false}};

// Which lanes have an old image before the run.
struct OldImages {
    const char* name;
    std::array<bool, 4> lanes;
};
const OldImages old_image_sets[] = {
    {"NoOldImages", {false, false, false, false}},
    {"OldImages", {true, true, true, true}},
    {"SomeOldImages", {false, true, false, true}},
};

// The `nth` call of a kind fails with `reason`, and every later one too if `lasting`.
struct Fault {
    Call call = Call::count;
    int nth = 0;
    bool lasting = false;
    std::string reason;
};

// A folder as its names show it: each file's text and mode.
using Listing = std::map<std::string, std::pair<std::string, unsigned>>;

// A folder in memory. Two names may be links to one file.
class Folder {
public:
    struct File {
        std::string text;
        unsigned mode;
    };

    std::shared_ptr<File>& operator[](const std::string& name) { return files_[name]; }
    bool has(const std::string& name) const { return files_.count(name) != 0; }
    void erase(const std::string& name) { files_.erase(name); }

    std::shared_ptr<File> put(const std::string& name, const std::string& text, unsigned mode) {
        return files_[name] = std::make_shared<File>(File{text, mode});
    }

    // STEM.fake-N.SUFFIX, with the first N that no file has.
    std::string free_name(const std::string& stem, const char* suffix) const {
        for (int n = 0;; ++n) {
            std::string name = stem + ".fake-" + std::to_string(n) + suffix;
            if (!has(name)) return name;
        }
    }

    Listing listing() const {
        Listing listed;
        for (const auto& [name, file] : files_) listed[name] = {file->text, file->mode};
        return listed;
    }

private:
    std::map<std::string, std::shared_ptr<File>> files_;
};

// The calls made of a host, of which it makes those that `faults` name fail.
class CallLog {
public:
    explicit CallLog(std::vector<Fault> faults) : faults_(std::move(faults)) {}

    // Counts a call on `path`, and tells whether it is to fail.
    io::Problem call(Call kind, const std::string& path) {
        const int nth = ++calls[static_cast<std::size_t>(kind)];
        if (kind != Call::target && !held) ++changes_not_held;
        for (const Fault& fault : faults_) {
            if (fault.call == kind && (nth == fault.nth || (fault.lasting && nth > fault.nth))) {
                failed.push_back(path);
                return {path, 0, fault.reason};
            }
        }
        return {};
    }

    // Records a call that no host would take, and gives its problem.
    io::Problem misuse(const std::string& what) {
        misuses.push_back(what);
        return {"", 0, what};
    }

    std::array<int, call_kinds> calls{};  // calls made of each kind
    std::vector<std::string> failed;      // the paths of the calls made to fail, in order
    std::vector<std::string> misuses;
    int changes_not_held = 0;  // calls that change the folder while an interruption could end the run
    bool held = false;         // interruptions are held

private:
    std::vector<Fault> faults_;
};

// A host whose file system is a Folder, with or without exchange and links.
class FakeHost final : public lane_split::Host {
public:
    FakeHost(const FileSystem& file_system, std::vector<Fault> faults)
        : log(std::move(faults)), file_system_(file_system) {}

    Folder folder;
    CallLog log;
    // Where not empty, the text of a file of another program's that a rename which fails leaves
    // in the place of its target: one created there meanwhile, whose being open made it fail.
    std::string intruder;

    io::Target write_target(const std::string& name) override {
        io::Target target;
        target.path = name;
        target.error = log.call(Call::target, name);
        if (!target.error && folder.has(name)) {
            target.exists = true;
            target.mode = folder[name]->mode;
        }
        return target;
    }

    io::Problem create_beside(const std::string& stem, const char* suffix, std::string& path) override {
        if (open_) log.misuse("created a file beside " + stem + " with " + open_path_ + " still open");
        path = folder.free_name(stem, suffix);
        if (io::Problem problem = log.call(Call::create, path)) {
            path.clear();
            return problem;
        }
        open_ = folder.put(path, "", new_file_mode);
        open_path_ = path;
        return {};
    }

    io::Problem write(const std::string& text) override {
        if (!open_) return log.misuse("wrote with no file open");
        io::Problem problem = log.call(Call::write, open_path_);
        // A write that fails may have written part of the text.
        open_->text += problem ? text.substr(0, text.size() / 2) : text;
        return problem;
    }

    io::Problem close() override {
        if (!open_) return log.misuse("closed with no file open");
        io::Problem problem = log.call(Call::close, open_path_);
        // Closed all the same, but what was written may not have reached the disk.
        if (problem) open_->text.resize(open_->text.size() / 2);
        open_.reset();
        return problem;
    }

    io::Problem copy_mode(const io::Target& model, const std::string& path) override {
        if (!usable(path)) return {path, 0, "no such file"};
        if (io::Problem problem = log.call(Call::mode, path)) return problem;
        folder[path]->mode = model.mode;
        return {};
    }

    bool exchange(const std::string& a, const std::string& b) override {
        if (!file_system_.exchange) return false;
        if (!usable(a) || !usable(b) || log.call(Call::exchange, b)) return false;
        std::swap(folder[a], folder[b]);
        return true;
    }

    io::Problem keep_aside(const std::string& path, std::string& kept, bool& moved) override {
        moved = false;
        if (!usable(path)) return {path, 0, "no such file"};
        if (file_system_.links) {
            kept = folder.free_name(path, ".old");
            if (!log.call(Call::link, kept)) {
                folder[kept] = folder[path];
                return {};
            }
        }
        return move_aside(path, kept, moved);
    }

    io::Problem replace(const std::string& from, const std::string& to) override {
        if (!usable(from)) return {to, 0, "no such file"};
        if (io::Problem problem = log.call(Call::rename, to)) {
            if (!intruder.empty()) folder.put(to, intruder, new_file_mode);
            return problem;
        }
        folder[to] = folder[from];
        folder.erase(from);
        return {};
    }

    // A rename too, which another program's file in the place of `to` makes fail.
    io::Problem move_to_free_name(const std::string& from, const std::string& to) override {
        if (folder.has(to)) return {to, 0, "file exists"};
        return replace(from, to);
    }

    io::Problem remove(const std::string& path) override {
        if (!usable(path)) return {path, 0, "no such file"};
        if (io::Problem problem = log.call(Call::remove, path)) return problem;
        folder.erase(path);
        return {};
    }

    void hold_interruptions() override {
        if (log.held) log.misuse("interruptions held twice");
        log.held = true;
    }
    void release_interruptions() override {
        if (!log.held) log.misuse("interruptions released but not held");
        log.held = false;
    }

private:
    // Whether `path` is a file that may be renamed, removed or changed: one that exists and,
    // as Windows asks, is not open.
    bool usable(const std::string& path) {
        if (!folder.has(path)) log.misuse(path + " used, but it is not there");
        if (open_ && path == open_path_) log.misuse(path + " used while open");
        return folder.has(path);
    }

    // As the platform does it: a file reserved under a free name, then the move onto it.
    io::Problem move_aside(const std::string& path, std::string& kept, bool& moved) {
        kept = folder.free_name(path, ".old");
        if (io::Problem problem = log.call(Call::create, kept)) {
            kept.clear();
            return problem;
        }
        folder.put(kept, "", new_file_mode);
        if (io::Problem problem = log.call(Call::close, kept)) return problem;
        if (io::Problem problem = replace(path, kept)) return problem;
        moved = true;
        return {};
    }

    FileSystem file_system_;
    std::shared_ptr<Folder::File> open_;  // the file created last, until it is closed
    std::string open_path_;
};

// A replacement tried on a fake host: what it came to, the calls it made, and what the
// folder held before and after.
struct Trial {
    Listing before;
    Listing after;
    lane_split::Replaced replaced;
    CallLog log{{}};
};

Trial run(const FileSystem& file_system, const OldImages& old, std::vector<Fault> faults,
          const std::string& intruder = "") {
    FakeHost host(file_system, std::move(faults));
    host.intruder = intruder;
    for (std::size_t k = 0; k < 4; ++k) {
        if (old.lanes[k]) host.folder.put(lane_names[k], old_images[k], old_modes[k]);
    }
    Trial trial;
    trial.before = host.folder.listing();
    trial.replaced = lane_split::replace_lanes(host, new_images);
    trial.after = host.folder.listing();
    trial.log = host.log;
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

// What the folder may hold after an undo that failed on `lane`, as `undo` tells it.
void allow_failed_undo(const Trial& r, const std::string& lane, const FailedUndo& undo, Listing& promised) {
    ASSERT_EQ(lane_of(lane), lane) << "a failed undo that names no lane image";
    const std::string& new_image = new_images[lane_index(lane)];
    if (undo.old_image) {
        ASSERT_TRUE(r.before.count(lane)) << lane << " had no old image to put back";
        promised[undo.kept] = r.before.at(lane);
        promised.erase(lane);
        // The new image may be in place, with the old image's mode, or the lane may have none:
        // the old image was moved off and the new one never came.
        if (r.after.count(lane)) promised[lane] = {new_image, r.before.at(lane).second};
        return;
    }
    EXPECT_FALSE(r.before.count(lane)) << lane << " had an old image, which take_back must put back";
    promised[lane] = {new_image, new_file_mode};
}

// What the folder must hold after `r`, by what its messages say: every new image in place on
// success, every old image back otherwise, except where an undo failed; and files that could
// not be removed, which the warnings name.
Listing promised_after(const Trial& r) {
    Listing promised = r.before;
    if (r.replaced.problems.empty()) {
        for (std::size_t k = 0; k < 4; ++k) {
            const auto old = r.before.find(lane_names[k]);
            promised[lane_names[k]] = {new_images[k], old == r.before.end() ? new_file_mode : old->second.second};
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
    for (const io::Problem& warning : r.replaced.warnings) {
        EXPECT_EQ(warning.reason.rfind("warning: could not be removed: ", 0), 0u) << warning.reason;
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
void expect_a_clean_host(const Trial& r) {
    expect_proper_calls(r);
    EXPECT_EQ(r.after, promised_after(r));
}

// The call counts of a run in which nothing fails.
std::array<int, call_kinds> clean_calls(const FileSystem& file_system, const OldImages& old) {
    return run(file_system, old, {}).log.calls;
}

struct FaultCase {
    std::string name;
    const FileSystem* file_system;
    const OldImages* old;
    std::optional<Fault> fault;  // none: a clean run
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Every kind of call failing in turn, at each of the calls a clean run makes of it, once or from
// then on, on each file system, with and without old images; and a clean run of each.
std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (const FileSystem& file_system : file_systems) {
        for (const OldImages& old : old_image_sets) {
            const std::string prefix = std::string(file_system.name) + "_" + old.name + "_";
            cases.push_back({prefix + "NothingFails", &file_system, &old, std::nullopt});
            const std::array<int, call_kinds> calls = clean_calls(file_system, old);
            for (std::size_t kind = 0; kind < call_kinds; ++kind) {
                for (int nth = 1; nth <= calls[kind]; ++nth) {
                    for (const bool lasting : {false, true}) {
                        const std::string name =
                            call_names[kind] + std::to_string(nth) + (lasting ? "OnwardFails" : "Fails");
                        const Fault fault{static_cast<Call>(kind), nth, lasting, "injected: " + name};
                        cases.push_back({prefix + name, &file_system, &old, fault});
                    }
                }
            }
        }
    }
    return cases;
}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, LeaveEveryNewImageInPlaceOrEveryOldImageBack) {
    const FaultCase& c = GetParam();
    const Trial r = run(*c.file_system, *c.old, c.fault ? std::vector<Fault>{*c.fault} : std::vector<Fault>{});
    expect_a_clean_host(r);
    if (!c.fault) {
        EXPECT_TRUE(r.replaced.problems.empty()) << r.replaced.problems.front().reason;
        EXPECT_TRUE(r.replaced.warnings.empty()) << r.replaced.warnings.front().reason;
        return;
    }
    ASSERT_FALSE(r.log.failed.empty()) << "the call to fail was never made";
    const Fault& fault = *c.fault;
    if (r.replaced.problems.empty()) {
        EXPECT_TRUE(can_be_got_over(fault.call)) << "a failed call went unreported";
        for (const io::Problem& warning : r.replaced.warnings) {
            EXPECT_EQ(warning.reason, "warning: could not be removed: " + fault.reason);
        }
        return;
    }
    const io::Problem& first = r.replaced.problems.front();
    EXPECT_EQ(first.file, lane_of(r.log.failed.front()));
    EXPECT_EQ(first.line, 0u);
    EXPECT_EQ(first.reason, fault.reason);
    for (std::size_t i = 1; i < r.replaced.problems.size(); ++i) {
        const std::optional<FailedUndo> undo = failed_undo(r.replaced.problems[i].reason);
        if (undo) {
            EXPECT_EQ(undo->reason, fault.reason);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replace, Faults, testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return info.param.name; });

// Once the new images are in place, the old ones are removed: one that cannot be is warned
// of and left, and the run still succeeds. Each file system keeps the old images its own way.
TEST(CleanUp, WarnsOfAFileItCannotRemoveAndStillSucceeds) {
    for (const FileSystem& file_system : file_systems) {
        SCOPED_TRACE(file_system.name);
        const Trial r = run(file_system, old_image_sets[1], {{Call::remove, 1, false, "Device or resource busy"}});
        expect_a_clean_host(r);
        EXPECT_TRUE(r.replaced.problems.empty());
        ASSERT_EQ(r.replaced.warnings.size(), 1u);
        ASSERT_EQ(r.log.failed.size(), 1u);
        const io::Problem& warning = r.replaced.warnings.front();
        EXPECT_EQ(io::message("lane_split", warning),
                  "lane_split: " + r.log.failed.front() + ": warning: could not be removed: Device or resource busy");
        ASSERT_TRUE(r.after.count(warning.file));
        EXPECT_EQ(r.after.at(warning.file).first, old_images[0]) << "lane 1's old image is the first removed";
    }
}

// An undo that fails too: the messages after the first tell what could not be undone.
struct UndoCase {
    const char* name;
    const FileSystem* file_system;
    const OldImages* old;
    std::vector<Fault> faults;
    std::vector<std::string> messages;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class FailedUndos : public testing::TestWithParam<UndoCase> {};

TEST_P(FailedUndos, SayWhatCouldNotBeUndone) {
    const UndoCase& c = GetParam();
    const Trial r = run(*c.file_system, *c.old, c.faults);
    expect_a_clean_host(r);
    std::vector<std::string> messages;
    for (const io::Problem& problem : r.replaced.problems) messages.push_back(io::message("lane_split", problem));
    EXPECT_EQ(messages, c.messages);
    EXPECT_TRUE(r.replaced.warnings.empty());
}

// With old images moved aside, lane 2's new image cannot take its place, and from then on no
// rename succeeds: lane 2 has no image, lane 1 keeps its new one, and both old images stay
// where they were moved. Without old images, lane 1's new image cannot be removed again.
const UndoCase undo_cases[] = {
    {"OldImagesThatCannotBePutBack",
     &file_systems[2],
     &old_image_sets[1],
     {{Call::rename, 4, true, "Permission denied"}},
     {"lane_split: data2.hex: Permission denied",
      "lane_split: data2.hex: its old image could not be put back (Permission denied): it is in data2.hex.fake-0.old",
      "lane_split: data1.hex: its old image could not be put back (Permission denied): it is in data1.hex.fake-0.old"}},
    {"ANewImageThatCannotBeTakenBack",
     &file_systems[1],
     &old_image_sets[0],
     {{Call::rename, 2, false, "Device or resource busy"}, {Call::remove, 1, false, "Permission denied"}},
     {"lane_split: data2.hex: Device or resource busy",
      "lane_split: data1.hex: its new image could not be taken back (Permission denied)"}},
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
    expected[lane] = {intruder, new_file_mode};
    if (c.old->lanes[c.lane]) expected[lane + ".fake-0.old"] = r.before.at(lane);
    EXPECT_EQ(r.after, expected);
}

// With old images moved aside, each lane's own are the renames 2k - 1 (the old image off) and
// 2k (the new one in); without, rename k puts lane k's new image in place.
const IntruderCase intruder_cases[] = {
    {"InLane1",
     &old_image_sets[1],
     {Call::rename, 2, false, "Access is denied"},
     0,
     {"lane_split: data1.hex: Access is denied",
      "lane_split: data1.hex: its old image could not be put back (file exists): it is in data1.hex.fake-0.old"}},
    {"InLane3",
     &old_image_sets[1],
     {Call::rename, 6, false, "Access is denied"},
     2,
     {"lane_split: data3.hex: Access is denied",
      "lane_split: data3.hex: its old image could not be put back (file exists): it is in data3.hex.fake-0.old"}},
    {"InANewLane",
     &old_image_sets[0],
     {Call::rename, 2, false, "Access is denied"},
     1,
     {"lane_split: data2.hex: Access is denied"}},
};

INSTANTIATE_TEST_SUITE_P(Replace, Intruders, testing::ValuesIn(intruder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
