// End-to-end runs of the built tools on what others can put in their way: links and files of
// other users in a folder that all may write, files that are no files, and opens that a
// signal interrupts.
#include "common/fingerprint.h"
#include "split/journal.h"
#include "word_images.h"
#include "workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using word_images::image_of;
using word_images::numbered;
using workspace::contents;
using workspace::Outcome;
using workspace::read_file;
using workspace::tool;
using workspace::write_file;

namespace {

// Why each tool refuses what is no file, as its messages end.
const std::string split_reads = "lane_split reads a saved word image";
const std::string join_reads = "lane_join reads a saved memory image";
const std::string split_replaces = "lane_split replaces only files";

// Names in the work folder that are no files, which the tools refuse, saying what they are, and
// change nothing. The Windows build under Wine sees them as Windows shows them: a FIFO is a
// pipe, and a link is what it leads to.
struct NotAFile {
    enum class Is { fifo, link_to_dev_zero, device_node, link_to_device_node };

    const char* name;
    bool join;  // refused by lane_join; else by lane_split
    const char* file;
    Is is;
    std::string why;
    // The message tells where the link leads: lane_split follows a lane image's links itself,
    // natively.
    bool says_where = false;

    std::string reason() const {
        const std::string subject = says_where && tool().native() ? "it leads to \"../elsewhere/null\", " : "it is ";
        const char* fifo = tool().native() ? "a FIFO" : "a pipe";
        return subject + (is == Is::fifo ? fifo : "a character device") + ", not a file: " + why;
    }
};

void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

class NotFiles : public workspace::Workspace, public testing::WithParamInterface<NotAFile> {
protected:
    // Makes `file` in the work folder what the case says, things it leads to in `elsewhere`;
    // false where that needs root and this is not.
    bool make(const fs::path& elsewhere) const {
        const fs::path file = dir_ / GetParam().file;
        fs::remove(file);
        switch (GetParam().is) {
            case NotAFile::Is::fifo:
                EXPECT_EQ(mkfifo(file.c_str(), 0644), 0) << std::strerror(errno);
                return true;
            case NotAFile::Is::link_to_dev_zero:
                fs::create_symlink("/dev/zero", file);
                return true;
            case NotAFile::Is::device_node:
                return make_null(file);
            case NotAFile::Is::link_to_device_node:
                fs::create_symlink("../elsewhere/null", file);
                return make_null(elsewhere / "null");
        }
        return false;
    }

    // Makes a node of the tests' own for the device of /dev/null, which a fault can replace
    // without harm, even one of root's; false where this is not root.
    static bool make_null(const fs::path& node) {
        if (geteuid() != 0) return false;
        EXPECT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        return true;
    }
};

TEST_P(NotFiles, AreRefusedAndNothingChanges) {
    const NotAFile& c = GetParam();
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    for (const char* lane : workspace::lane_names) write(lane, "v2.0 raw\n12\n");
    if (!make(elsewhere)) GTEST_SKIP() << "making a device node needs root";
    const auto before = contents(dir_);
    const auto before_elsewhere = contents(elsewhere);
    const Outcome result = c.join ? run_join() : run_tool();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              (c.join ? "lane_join: " : "lane_split: ") + std::string(c.file) + ": " + c.reason() + tool().eol);
    EXPECT_EQ(contents(dir_), before);
    EXPECT_EQ(contents(elsewhere), before_elsewhere);
}

using Is = NotAFile::Is;
const NotAFile not_files[] = {
    {"WordImageIsAFifo", false, "data.hex", Is::fifo, split_reads},
    {"WordImageLinksToDevZero", false, "data.hex", Is::link_to_dev_zero, split_reads},
    {"LaneToJoinIsAFifo", true, "data2.hex", Is::fifo, join_reads},
    {"LaneToJoinLinksToDevZero", true, "data4.hex", Is::link_to_dev_zero, join_reads},
    {"LaneToJoinLinksToADeviceNode", true, "data1.hex", Is::link_to_device_node, join_reads},
    {"LaneImageIsAFifo", false, "data3.hex", Is::fifo, split_replaces},
    {"LaneImageIsADeviceNode", false, "data1.hex", Is::device_node, split_replaces},
    // As root, lane_split could replace the device node itself.
    {"LaneImageLinksToADeviceNode", false, "data4.hex", Is::link_to_device_node, split_replaces, true},
};

INSTANTIATE_TEST_SUITE_P(Files, NotFiles, testing::ValuesIn(not_files),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that all may write and only owners may rename in, such as /tmp or a lab's shared
// folder, where the user runs lane_split: another user may have put a link or a file there
// under a lane image's name, to have the user write through it. lane_split must follow a
// link, or replace a file, only where the kernel's rules (fs.protected_symlinks,
// fs.protected_regular) would let the user write through it, whatever the system is set to.
// Beside the shared folder, "work", are the user's home, with a file of the user's, and another
// shared folder, "pub", that a chain of links may pass through.
constexpr uid_t the_user = 1, another_user = 65534, its_owner = 2;

// A link, or a file where `link_to` is empty, that someone put at `path`, under the test's root.
struct Planted {
    std::string path;
    std::string link_to;
    uid_t owner;
};

const fs::perms all_may_write = fs::perms::all | fs::perms::sticky_bit;

struct SharedCase {
    const char* name;
    std::vector<Planted> planted;  // the first is a lane image in the work folder
    uid_t runner;                  // 0 for root
    std::string refusal;           // the reason lane_split must give; empty where it follows the links
    std::string receives;          // the file that takes the new image where it does, under the root
    uid_t folder_owner = 0;
    fs::perms folder_mode = all_may_write;

    std::string lane() const { return fs::path(planted.front().path).filename().string(); }
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class PosixSharedFolders : public workspace::Workspace, public testing::WithParamInterface<SharedCase> {
protected:
    using Folders = std::map<std::string, std::map<std::string, std::string>>;

    void SetUp() override {
        Workspace::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "running lane_split as other users needs root";
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(root_, readable);
        fs::create_directory(root_ / "home");
        fs::permissions(root_ / "home", readable);
        write_file(root_ / "home" / "notes.txt", "the user's notes\n");
        fs::create_directory(root_ / "pub");
        fs::permissions(root_ / "pub", all_may_write);
        write("data.hex", "v2.0 raw\nDEADBEEF\n");
        for (const char* lane : workspace::lane_names) write(lane, std::string("old ") + lane + "\n");
        for (const char* path : {"home", "home/notes.txt"}) {
            ASSERT_EQ(chown((root_ / path).c_str(), the_user, the_user), 0) << path;
        }
    }

    // Gives the word image and the lane images to the user who runs lane_split, puts what the
    // case plants in place, and makes the work folder the case's.
    void plant() const {
        for (const auto& [name, text] : contents(dir_)) {
            ASSERT_EQ(chown((dir_ / name).c_str(), GetParam().runner, GetParam().runner), 0) << name;
        }
        for (const Planted& p : GetParam().planted) {
            const fs::path path = root_ / p.path;
            fs::remove(path);
            if (p.link_to.empty()) {
                write_file(path, "planted\n");
                fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
            } else {
                fs::create_symlink(p.link_to, path);
            }
            ASSERT_EQ(lchown(path.c_str(), p.owner, p.owner), 0) << p.path;
        }
        ASSERT_EQ(chown(dir_.c_str(), GetParam().folder_owner, the_user), 0);
        fs::permissions(dir_, GetParam().folder_mode);
    }

    Folders folders() const {
        Folders all;
        for (const char* folder : {"work", "home", "pub"}) all[folder] = contents(root_ / folder);
        return all;
    }

    // The folders after a run that follows the links: every lane image that is a file in the work
    // folder holds its new image, and so does the file that the case's lane image leads to.
    Folders followed(Folders expected) const {
        const std::array<std::string, 4> images = word_images::lanes_of({"DEADBEEF"});
        for (std::size_t k = 0; k < images.size(); ++k) {
            std::string& lane = expected["work"][workspace::lane_names[k]];
            if (lane.rfind("-> ", 0) != 0) lane = images[k];
        }
        const fs::path receives = GetParam().receives;
        const std::size_t k = static_cast<std::size_t>(GetParam().lane()[4] - '1');
        expected[receives.parent_path().string()][receives.filename().string()] = images[k];
        return expected;
    }
};

TEST_P(PosixSharedFolders, LeadWhereTheSystemWouldWrite) {
    plant();
    const Folders before = folders();
    user_ = GetParam().runner;
    const Outcome result = run_tool();
    if (GetParam().refusal.empty()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(folders(), followed(before));
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "lane_split: " + GetParam().lane() + ": " + GetParam().refusal + "\n");
        EXPECT_EQ(folders(), before) << "a file changed or was left";
    }
}

const std::string others_link =
    "a link of another user's in a shared folder: lane_split does not follow it, "
    "as the system would not";
const std::string others_file =
    "a file of another user's in a shared folder: lane_split does not replace it, "
    "as the system would not write to it";
const std::string through_pub = "it leads to \"../pub/lane1.hex\", ";
const fs::perms sticky_for_a_group = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                     fs::perms::others_exec | fs::perms::sticky_bit;
// A lab's folder, 3770: its group may write, and new files take its group.
const fs::perms lab_folder = fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid | fs::perms::sticky_bit;
// A sticky folder that only its owner, the user, may write: no one else could have put a link there.
const fs::perms sticky_for_its_owner = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec | fs::perms::sticky_bit;
// Lane 1 linked to the user's notes, or to a name in the other shared folder, by `owner`; that
// name linked on to the user's notes, or a file there; lane 4 as a file. All of `owner`'s.
Planted notes_by(uid_t owner) { return {"work/data1.hex", "../home/notes.txt", owner}; }
Planted pub_by(uid_t owner) { return {"work/data1.hex", "../pub/lane1.hex", owner}; }
Planted on_by(uid_t owner) { return {"pub/lane1.hex", "../home/notes.txt", owner}; }
Planted pub_file_by(uid_t owner) { return {"pub/lane1.hex", "", owner}; }
Planted lane4_by(uid_t owner) { return {"work/data4.hex", "", owner}; }

const std::string notes = "home/notes.txt";
const std::string its_link = "it is " + others_link, its_file = "it is " + others_file;
const SharedCase shared_cases[] = {
    {"AnotherUsersLinkToTheUsersFile", {notes_by(another_user)}, the_user, its_link, ""},
    {"AnotherUsersLinkToNoFileYet", {{"work/data1.hex", "../home/new", another_user}}, the_user, its_link, ""},
    {"AnotherUsersLinkRunAsRoot", {notes_by(another_user)}, 0, its_link, ""},
    {"TheUsersOwnLink", {notes_by(the_user)}, the_user, "", notes},
    {"TheFolderOwnersLink", {notes_by(its_owner)}, the_user, "", notes, its_owner},
    {"AnotherUsersLinkInAFolderNotSticky", {notes_by(another_user)}, the_user, "", notes, 0, fs::perms::all},
    // A folder that a group may write is shared as one that all may write: others may put a link there.
    {"AnotherUsersLinkInAStickyFolderOfAGroup",
     {notes_by(another_user)},
     the_user,
     its_link,
     "",
     0,
     sticky_for_a_group},
    {"AnotherUsersLinkInALabFolder", {notes_by(another_user)}, the_user, its_link, "", its_owner, lab_folder},
    {"AnotherUsersLinkInALabFolderRunAsRoot", {notes_by(another_user)}, 0, its_link, "", its_owner, lab_folder},
    {"AnotherUsersLaneImageInALabFolder", {lane4_by(another_user)}, the_user, its_file, "", its_owner, lab_folder},
    {"TheUsersOwnLinkInALabFolder", {notes_by(the_user)}, the_user, "", notes, its_owner, lab_folder},
    {"TheFolderOwnersLinkInALabFolder", {notes_by(its_owner)}, the_user, "", notes, its_owner, lab_folder},
    {"AnotherUsersLinkInAStickyFolderOnlyTheUserWrites",
     {notes_by(another_user)},
     the_user,
     "",
     notes,
     the_user,
     sticky_for_its_owner},
    {"AChainThroughAnotherUsersLink", {pub_by(the_user), on_by(another_user)}, the_user, through_pub + others_link, ""},
    {"AChainOfTheUsersOwnLinks", {pub_by(the_user), on_by(the_user)}, the_user, "", notes},
    {"AChainToAnotherUsersFile",
     {pub_by(the_user), pub_file_by(another_user)},
     the_user,
     through_pub + others_file,
     ""},
    {"AnotherUsersLaneImageRunAsRoot", {lane4_by(another_user)}, 0, its_file, ""},
    {"AnotherUsersLaneImageRunByTheUser", {lane4_by(another_user)}, the_user, its_file, ""},
    {"TheFolderOwnersLaneImageRunAsRoot", {lane4_by(its_owner)}, 0, "", "work/data4.hex", its_owner},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixSharedFolders, testing::ValuesIn(shared_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nor is anything read through such a link: the word image, or a lane that lane_join reads, that
// another user linked to a private file would copy it into files that others may read.
class PosixSharedReads : public PosixSharedFolders {};

TEST_P(PosixSharedReads, FollowOnlyLinksThatTheSystemWouldFollow) {
    plant();
    const Folders before = folders();
    user_ = GetParam().runner;
    const bool join = GetParam().lane() != "data.hex";
    const Outcome result = join ? run_join() : run_tool();
    if (GetParam().refusal.empty()) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read("data1.hex"), "v2.0 raw\n") << "the notes' first line is the word image's header";
    } else {
        const std::string tool = join ? "lane_join: " : "lane_split: ";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, tool + GetParam().lane() + ": " + GetParam().refusal + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folders(), before) << "a file changed or was left";
    }
}

const std::string not_read =
    "a link of another user's in a shared folder: it is not read through, as the system "
    "would not follow it";
Planted word_image_by(uid_t owner) { return {"work/data.hex", "../home/notes.txt", owner}; }
const SharedCase shared_reads[] = {
    {"AnotherUsersLinkAsTheWordImage", {word_image_by(another_user)}, the_user, "it is " + not_read, ""},
    {"AnotherUsersLinkAsTheWordImageRunAsRoot", {word_image_by(another_user)}, 0, "it is " + not_read, ""},
    {"AnotherUsersLinkAsALaneToJoin",
     {{"work/data2.hex", "../home/notes.txt", another_user}},
     the_user,
     "it is " + not_read,
     ""},
    {"AChainToTheWordImageThroughAnotherUsersLink",
     {{"work/data.hex", "../pub/words.hex", the_user}, {"pub/words.hex", "../home/notes.txt", another_user}},
     the_user,
     "it leads to \"../pub/words.hex\", " + not_read,
     ""},
    {"AnotherUsersLinkAsTheWordImageInALabFolder",
     {word_image_by(another_user)},
     the_user,
     "it is " + not_read,
     "",
     its_owner,
     lab_folder},
    {"AnotherUsersLinkAsALaneToJoinInALabFolder",
     {{"work/data3.hex", "../home/notes.txt", another_user}},
     the_user,
     "it is " + not_read,
     "",
     its_owner,
     lab_folder},
    {"TheUsersOwnLinkAsTheWordImage", {word_image_by(the_user)}, the_user, "", ""},
    {"TheFolderOwnersLinkAsTheWordImage", {word_image_by(its_owner)}, the_user, "", "", its_owner},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixSharedReads, testing::ValuesIn(shared_reads),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs of a tool under strace, which makes one of its opens, found by number in a run traced
// before, fail or bring a signal: the same call of every run, however busy the machine. A build
// that is not static has the loader's opens before its own, which the numbering counts.
class PosixTraced : public workspace::Workspace {
protected:
    // Starts lane_split, or lane_join where `join`, under strace, with `injection` (as strace's
    // -e inject takes it, such as "openat:error=EINTR:when=3"), if any, and lists its calls of
    // `call` in trace().
    pid_t start_traced(bool join, const std::string& injection = "", const std::string& call = "openat") const {
        return start_traced(join, std::vector<std::string>{injection}, call);
    }

    // The same with several injections, each of a call of its own.
    pid_t start_traced(bool join, const std::vector<std::string>& injections, const std::string& call) const {
        std::vector<std::string> command = {STRACE, "-f", "-o", trace().string(), "-e", "trace=" + call};
        for (const std::string& injection : injections) {
            if (!injection.empty()) command.insert(command.end(), {"-e", "inject=" + injection});
        }
        command.insert(command.end(), {"-E", workspace::no_leak_check(), join ? tool().join_program : tool().program});
        return start(command);
    }

    Outcome traced(bool join, const std::string& injection = "", const std::string& call = "openat") const {
        return finish(start_traced(join, injection, call));
    }

    fs::path trace() const { return root_ / "trace"; }

    // The calls of `call` listed in the trace, in their order.
    std::vector<std::string> calls(const std::string& call = "openat") const {
        std::vector<std::string> found;
        std::istringstream lines(read_file(trace()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(call + "(") != std::string::npos) found.push_back(line);
        }
        return found;
    }

    // The number, from 1, of the `occurrence`th call of `call` that holds `text` among those
    // listed; 0 if it is not there.
    int number_of_call(const std::string& text, int occurrence, const std::string& call = "openat") const {
        const std::vector<std::string> all = calls(call);
        int seen = 0;
        for (std::size_t n = 0; n < all.size(); ++n) {
            if (all[n].find(text) != std::string::npos && ++seen == occurrence) return static_cast<int>(n + 1);
        }
        return 0;
    }

    void SetUp() override {
        Workspace::SetUp();
        if (std::string(STRACE).empty()) GTEST_SKIP() << "tracing a run needs strace";
    }
};

// An open that a signal interrupts is made again, as reads and writes are: the run must not
// notice.
struct InterruptedOpen {
    const char* name;
    bool join;         // lane_join, on the lanes that lane_split wrote; else lane_split
    const char* path;  // the end of the path of the open, with its closing quote
    int occurrence;    // of the opens of that path
};

void PrintTo(const InterruptedOpen& c, std::ostream* os) { *os << c.name; }

class PosixInterruptedOpens : public PosixTraced, public testing::WithParamInterface<InterruptedOpen> {};

TEST_P(PosixInterruptedOpens, AreMadeAgain) {
    const InterruptedOpen& c = GetParam();
    const std::string words = image_of(numbered(3));
    write("data.hex", words);
    // Lane images first, so that the traced runs both find the same folder.
    ASSERT_EQ(run_tool().status, 0);
    ASSERT_EQ(traced(c.join).status, 0);
    const int nth = number_of_call(c.path, c.occurrence);
    ASSERT_GT(nth, 0) << "never opened " << c.path;
    const Outcome result = traced(c.join, "openat:error=EINTR:when=" + std::to_string(nth));
    const std::vector<std::string> interrupted = calls();
    ASSERT_GE(interrupted.size(), static_cast<std::size_t>(nth));
    EXPECT_NE(interrupted[nth - 1].find(std::string(c.path) + ", "), std::string::npos) << interrupted[nth - 1];
    EXPECT_NE(interrupted[nth - 1].find("= -1 EINTR"), std::string::npos) << interrupted[nth - 1];
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (c.join) {
        EXPECT_EQ(result.out, words);
    } else {
        EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
    }
}

const InterruptedOpen interrupted_opens[] = {
    {"SplitsWordImage", false, "\"data.hex\"", 1},   {"SplitsFirstTemporaryFile", false, ".tmp\"", 1},
    {"SplitsLastTemporaryFile", false, ".tmp\"", 4}, {"JoinsFirstLane", true, "\"data1.hex\"", 1},
    {"JoinsLastLane", true, "\"data4.hex\"", 1},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixInterruptedOpens, testing::ValuesIn(interrupted_opens),
                         [](const auto& info) { return std::string(info.param.name); });

// So is the open of a lane image that is written in place: one of another user's that the user
// may write, in the user's own folder, where a new file of the user's could not keep its owner.
TEST_F(PosixTraced, AnOpenToWriteInPlaceIsMadeAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "a lane image of another user's needs root";
    write("data.hex", image_of(numbered(3)));
    const auto old = word_images::lanes_of(numbered(1));
    for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], old[k]);
    for (const char* name : {"data.hex", "data1.hex", "data2.hex", "data3.hex"}) {
        ASSERT_EQ(chown((dir_ / name).c_str(), the_user, the_user), 0) << name;
    }
    ASSERT_EQ(chown((dir_ / "data4.hex").c_str(), its_owner, the_user), 0);
    fs::permissions(dir_ / "data4.hex",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    ASSERT_EQ(chown(dir_.c_str(), the_user, the_user), 0);
    ASSERT_EQ(chown(root_.c_str(), the_user, the_user), 0);
    user_ = the_user;
    ASSERT_EQ(traced(false).status, 0);
    const std::string in_place = "data4.hex\", O_WRONLY|O_TRUNC";
    const int nth = number_of_call(in_place, 1);
    ASSERT_GT(nth, 0) << "data4.hex was not written in place";
    for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], old[k]);
    const Outcome result = traced(false, "openat:error=EINTR:when=" + std::to_string(nth));
    ASSERT_GE(calls().size(), static_cast<std::size_t>(nth));
    EXPECT_NE(calls()[nth - 1].find("= -1 EINTR"), std::string::npos) << calls()[nth - 1];
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
}

// An interruption that comes while the new lane images are being put in place waits until
// they all are: sent as the run opens its first temporary file, it ends the run by the signal
// with all four new images in place and nothing temporary left.
class PosixInterruptions : public PosixTraced, public testing::WithParamInterface<workspace::Interruption> {};

TEST_P(PosixInterruptions, WaitUntilTheNewImagesAreAllInPlace) {
    const auto old_lanes = word_images::lanes_of(numbered(2));
    for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], old_lanes[k]);
    write("data.hex", image_of(numbered(1021)));
    ASSERT_EQ(traced(false).status, 0);
    const int first_temporary = number_of_call(".tmp\"", 1);
    ASSERT_GT(first_temporary, 0) << "no temporary file opened";
    for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], old_lanes[k]);

    const int signal_number = GetParam().signal;
    const Outcome result =
        traced(false, "openat:signal=" + std::to_string(signal_number) + ":when=" + std::to_string(first_temporary));
    EXPECT_EQ(result.status, 128 + signal_number) << result.err;
    EXPECT_EQ(lanes(), word_images::lanes_of(numbered(1021)));
    EXPECT_EQ(contents(dir_).size(), 5u) << "temporary files left";
}

// SIGPIPE too: a pipe closed on the program, or the signal sent by hand.
const workspace::Interruption interruptions[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}};

INSTANTIATE_TEST_SUITE_P(Posix, PosixInterruptions, testing::ValuesIn(interruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file system has no locks (NFS without its lock daemon), runs take turns all the same:
// the lock file's existence is the lock, with its holder's process id in it. strace makes the
// lock's first fcntl() fail as on such a file system, after which the run asks for no lock again.
class PosixNoLocks : public PosixTraced {
protected:
    void SetUp() override {
        PosixTraced::SetUp();
        if (IsSkipped()) return;
        write("data.hex", image_of(numbered(3)));
        ASSERT_EQ(traced(false, "", "fcntl").status, 0);
        first_lock_ = number_of_call("F_SETLK", 1, "fcntl");
        ASSERT_GT(first_lock_, 0) << "no lock asked for";
    }

    std::string without_locks() const { return "fcntl:error=ENOLCK:when=" + std::to_string(first_lock_); }

    const fs::path lock_file() const { return dir_ / ".lane_split.lock"; }

    int first_lock_ = 0;
};

TEST_F(PosixNoLocks, ALockFileOfAProcessThatIsGoneIsTakenOver) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    write(".lane_split.lock", std::to_string(gone) + "\n");
    const Outcome result = traced(false, without_locks(), "fcntl");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(PosixNoLocks, ALockFileOfARunningProcessIsWaitedFor) {
    write(".lane_split.lock", std::to_string(getpid()) + "\n");
    const pid_t child = start_traced(false, without_locks(), "fcntl");
    ASSERT_TRUE(waits_for_its_turn(child)) << error_so_far(child);
    fs::remove(lock_file());
    const Outcome result = finish(child);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "lane_split: waiting for another run in " + fs::canonical(dir_).string() + "/\n");
    EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
    EXPECT_FALSE(fs::exists(lock_file()));
}

// Another user's lock file in a folder that both may write is another user's run: it is waited
// for, never taken for a folder that the user may not write (where a run goes on without the
// lock). Once its holder is gone it is taken over, where the folder lets the user remove it: in a
// folder of a group (setgid), not in one that all may write, with the sticky bit, where the run
// stops and says so. Such a file once had the user's runs go on without the lock, and undo
// another run's lanes.
struct OthersLockCase {
    const char* name;
    fs::perms folder_mode;
    std::string refused;  // the message once its holder is gone; empty where it is taken over
};

void PrintTo(const OthersLockCase& c, std::ostream* os) { *os << c.name; }

class PosixOthersLockFiles : public workspace::Workspace, public testing::WithParamInterface<OthersLockCase> {
protected:
    void TearDown() override {
        if (held_ >= 0) close(held_);
        Workspace::TearDown();
    }

    int held_ = -1;
};

TEST_P(PosixOthersLockFiles, AreWaitedForAndNeverSwitchTheLockOff) {
    if (geteuid() != 0) GTEST_SKIP() << "files of two users need root";
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    write("data.hex", image_of(numbered(3)));
    ASSERT_EQ(chown((dir_ / "data.hex").c_str(), the_user, the_user), 0);
    // The other user's run, as the test holds it: its lock file, readable by all, and fcntl()'s
    // lock on it, which the test holds for it.
    const fs::path lock = dir_ / ".lane_split.lock";
    held_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held_, 0) << std::strerror(errno);
    ASSERT_EQ(fchown(held_, another_user, the_user), 0);
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held_, F_SETLK, &hold), 0) << std::strerror(errno);
    ASSERT_EQ(chown(dir_.c_str(), 0, the_user), 0);
    fs::permissions(dir_, GetParam().folder_mode);
    user_ = the_user;
    const pid_t child = start_tool();
    ASSERT_TRUE(waits_for_its_turn(child)) << error_so_far(child);
    close(held_);  // its holder is gone, and leaves its file
    held_ = -1;
    const Outcome result = finish(child);
    const std::string waited = "lane_split: waiting for another run in " + fs::canonical(dir_).string() + "/\n";
    if (GetParam().refused.empty()) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, waited);
        EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
        EXPECT_FALSE(fs::exists(lock));
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, waited + "lane_split: .lane_split.lock: " + GetParam().refused + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "data1.hex"));
        EXPECT_TRUE(fs::exists(lock));
    }
}

const OthersLockCase others_lock_cases[] = {
    {"InAGroupsFolder", fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid, ""},
    {"InAFolderThatAllMayWrite", all_may_write,
     "it is another user's, and its holder is gone, but lane_split may not remove it from this shared folder: "
     "ask its owner to remove it, or work in a folder of your own"},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixOthersLockFiles, testing::ValuesIn(others_lock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run of lane_split killed (SIGKILL) at any call that changes a file
// or the folder leaves lanes that the next run, here lane_join, finds all old or all new: that
// run finishes or undoes the killed one first, and says which. A run killed before its journal
// was begun has changed no lane: it may leave only its temporary files beside them.
constexpr char changing_calls[] =
    "openat,write,close,rename,renameat2,link,unlink,fcntl,fchmod,fchown,fsetxattr,fremovexattr,ftruncate";

// A call of a traced run: its name, and which of the calls of that name it is, from 1.
struct Call {
    std::string name;
    int occurrence = 0;
};

// Where the folder is, and whether its file system has locks: where it has none, the killed
// run leaves its lock file, which the next run takes over.
struct KilledIn {
    const char* name;
    bool exfat;
    bool locks;
};

void PrintTo(const KilledIn& c, std::ostream* os) { *os << c.name; }

class PosixKills : public PosixTraced, public testing::WithParamInterface<KilledIn> {
protected:
    void SetUp() override {
        PosixTraced::SetUp();
        if (IsSkipped() || !GetParam().exfat) return;
        if (geteuid() != 0) GTEST_SKIP() << "mounting exFAT needs root";
        if (const std::string why = mount_exfat(); !why.empty()) {
            if (std::getenv("CI") != nullptr) FAIL() << "could not mount exFAT: " << why;
            GTEST_SKIP() << "could not mount exFAT: " << why;
        }
    }

    // The calls of the last traced run, in their order.
    std::vector<Call> traced_calls() const {
        std::vector<Call> found;
        std::map<std::string, int> seen;
        std::istringstream lines(read_file(trace()));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t space = line.find(' '), paren = line.find('(');
            if (space == std::string::npos || paren == std::string::npos || paren < space) continue;
            const std::size_t start = line.find_first_not_of(' ', space);
            const std::string name = line.substr(start, paren - start);
            found.push_back({name, ++seen[name]});
        }
        return found;
    }

    // The folder with old lane images and a word image of other words, and nothing else.
    void set_up_folder(const std::array<std::string, 4>& old_lanes, const std::string& words) const {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
        for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], old_lanes[k]);
        write("data.hex", words);
    }
};

TEST_P(PosixKills, LeaveLanesThatTheNextRunFindsAllOldOrAllNew) {
    const std::string old_words = image_of(numbered(2)), new_words = image_of(numbered(5));
    const auto old_lanes = word_images::lanes_of(numbered(2));
    set_up_folder(old_lanes, new_words);
    // As the lock's fcntl() fails where a file system has none: the first is the lock's.
    const std::string no_locks = GetParam().locks ? "" : "fcntl:error=ENOLCK:when=1";
    ASSERT_EQ(traced(false, no_locks, changing_calls).status, 0);
    std::vector<Call> calls = traced_calls();
    if (!GetParam().locks) {
        calls.erase(std::remove_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "fcntl"; }),
                    calls.end());
    }
    ASSERT_GT(calls.size(), 20u) << "too few calls traced to be those of a run";
    int begun = 0;
    for (const Call& call : calls) {
        SCOPED_TRACE("killed at " + call.name + " number " + std::to_string(call.occurrence));
        set_up_folder(old_lanes, new_words);
        const std::string kill = call.name + ":signal=SIGKILL:when=" + std::to_string(call.occurrence);
        const Outcome killed = finish(start_traced(false, std::vector<std::string>{no_locks, kill}, changing_calls));
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        const std::string journal = fs::exists(dir_ / ".lane_split.journal") ? read(".lane_split.journal") : "";
        // Killed between making its lock file and writing its process ID there, a run leaves a lock
        // file that tells of no holder: the next run waits, and takes it over once it is ten
        // seconds old, which the test makes it at once rather than wait.
        const bool holder_untold = fs::exists(dir_ / ".lane_split.lock") && read(".lane_split.lock").empty();
        const bool was_begun = journal.find("\nbegun\n") != std::string::npos;
        begun += was_begun;

        const pid_t joining = start_traced(true, no_locks, "fcntl");
        if (!GetParam().locks && holder_untold) {
            ASSERT_TRUE(waits_for_its_turn(joining)) << error_so_far(joining);
            // Both times set: exFAT's FUSE driver sets the modification time to now where the
            // access time is left as it is (as std::filesystem::last_write_time leaves it).
            const timeval aged = {time(nullptr) - 11, 0};
            const timeval times[2] = {aged, aged};
            ASSERT_EQ(utimes((dir_ / ".lane_split.lock").c_str(), times), 0) << std::strerror(errno);
        }
        const Outcome joined = finish(joining);
        EXPECT_EQ(joined.status, 0) << joined.err;
        const bool all_new = joined.out == new_words;
        if (!all_new) {
            EXPECT_EQ(joined.out, old_words);
        }
        std::map<std::string, std::string> left = contents(dir_);
        for (const char* name : {"data.hex", "data1.hex", "data2.hex", "data3.hex", "data4.hex"}) left.erase(name);
        if (!GetParam().locks && left.count(".lane_split.lock")) {
            ADD_FAILURE() << "lane_join left its lock file, or the killed run's: " << left[".lane_split.lock"];
            left.erase(".lane_split.lock");
        }
        if (was_begun) {
            EXPECT_TRUE(left.empty()) << left.begin()->first << " left";
            const std::string said = all_new ? "were in place: the files it had kept beside them are removed\n"
                                             : "it is undone, and the lane images are as they were before it\n";
            EXPECT_NE(joined.err.find(said), std::string::npos) << joined.err;
        } else if (!GetParam().locks && holder_untold) {
            EXPECT_EQ(joined.err, "lane_join: waiting for another run in " + fs::canonical(dir_).string() + "/\n");
        } else {
            EXPECT_EQ(joined.err, "");
            for (const auto& [name, text] : left) {
                EXPECT_FALSE(all_new) << name << " left by a run that was over";
                EXPECT_TRUE(name.size() > 4 &&
                            (name.substr(name.size() - 4) == ".tmp" || name.substr(name.size() - 4) == ".old"))
                    << name << " left";
            }
        }
    }
    EXPECT_GT(begun, 4) << "no kill came while the lanes were being replaced";
}

const KilledIn killed_in[] = {{"TempDir", false, true},
                              {"ExFat", true, true},
                              {"TempDirWithoutLocks", false, false},
                              {"ExFatWithoutLocks", true, false}};

INSTANTIATE_TEST_SUITE_P(Posix, PosixKills, testing::ValuesIn(killed_in),
                         [](const auto& info) { return std::string(info.param.name); });

// The recovery of a stopped run acts only on what the user's own run left: a journal that another
// user wrote could name any file the user may write, for the recovery to replace or remove; and
// in a folder that all may write, a file of another user's under a name that the user's journal
// names may have been put there since. Either way the run stops with nothing changed.
class PosixForeignJournals : public workspace::Workspace {
protected:
    void SetUp() override {
        Workspace::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "files of two users need root";
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(dir_, all_may_write);
        const auto old_lanes = word_images::lanes_of(numbered(2));
        for (int k = 0; k < 4; ++k) put(workspace::lane_names[k], old_lanes[k], the_user);
    }

    void put(const std::string& name, const std::string& text, uid_t owner) const {
        write(name, text);
        ASSERT_EQ(chown((dir_ / name).c_str(), owner, owner), 0) << name;
    }

    // A journal of a run stopped after lane 1, whose new image is `lane1`, named `temporary` and
    // `aside` beside it; lanes 2 to 4 as they were.
    static std::string journal(const std::string& target, const std::string& lane1, const std::string& temporary,
                               const std::string& aside) {
        lane_split::Journal journal;
        journal.process = 77;
        journal.begun = true;
        for (std::size_t k = 0; k < 4; ++k) journal.lanes[k] = {workspace::lane_names[k], true, false, 1, "", ""};
        journal.lanes[0] = {target, true, false, io::digest_of(lane1.data(), lane1.size()), temporary, aside};
        return lane_split::journal_start(journal);
    }

    void expect_refused(const std::string& message) {
        const auto before = contents(dir_);
        user_ = the_user;
        const Outcome result = run_join();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "lane_join: " + message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(contents(dir_), before);
    }
};

TEST_F(PosixForeignJournals, AnotherUsersJournalIsNotActedOn) {
    put("private", "the user's own\n", the_user);
    put("planted", "another user's\n", another_user);
    // Read as the user's, it would have "planted" take the place of "private".
    put(".lane_split.journal", journal("private", "the user's own\n", "planted", ""), another_user);
    expect_refused(
        ".lane_split.journal: it belongs to another user, and the tools act only on a journal of their user's "
        "own: that user may run lane_split or lane_join here to finish what it tells of, or remove it");
}

TEST_F(PosixForeignJournals, AFileOfAnotherUsersUnderANameOfTheRunsIsNotTakenForItsOwn) {
    const std::string new_lane1 = word_images::lanes_of(numbered(5))[0];
    put("data1.hex", new_lane1, the_user);
    put("data1.hex.77-0.old", "planted by another user\n", another_user);
    put(".lane_split.journal", journal("data1.hex", new_lane1, "data1.hex.77-0.tmp", "data1.hex.77-0.old"), the_user);
    expect_refused(
        "data1.hex.77-0.old: it is a file of another user's in a shared folder: lane_split does not "
        "replace it, as the system would not write to it: a run of lane_split that was stopped halfway "
        "could not be finished or undone (.lane_split.journal tells of it, for the next run to try "
        "again)");
}

}  // namespace
