// End-to-end runs of a built lane_split, each in a fresh temporary directory, checking the
// lane images byte for byte, the exit status and standard error.
#include "word_images.h"
#include "workspace.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using word_images::image_of;
using word_images::numbered;
using workspace::contents;
using workspace::lane_names;
using workspace::Measured;
using workspace::Outcome;
using workspace::read_file;
using workspace::tool;
using workspace::write_file;

namespace {

std::array<std::string, 4> lanes_of(const std::vector<std::string>& words) {
    return word_images::lanes_of(words, tool().eol);
}

class EndToEnd : public workspace::Workspace {};
class PosixEndToEnd : public EndToEnd {};

// Lane images from an earlier run, and a word image unless `word_image` is empty.
void old_lanes_and(const fs::path& dir, const std::string& word_image) {
    for (const char* name : lane_names) write_file(dir / name, std::string("old ") + name + "\n");
    if (!word_image.empty()) write_file(dir / "data.hex", word_image);
}

// Runs that succeed: the word image, and the words each lane image must hold.
struct SplitCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Splits : public EndToEnd, public testing::WithParamInterface<SplitCase> {};

TEST_P(Splits, WriteTheFourLaneImagesByteForByte) {
    write("data.hex", GetParam().input);
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(lanes(), lanes_of(GetParam().words));
    EXPECT_EQ(contents(dir_).size(), 5u) << "only data.hex and the four lane images";
}

const SplitCase split_cases[] = {
    {"Words", "v2.0 raw\nDEADBEEF\ndeadbeef ; lower case\n", {"DEADBEEF", "deadbeef"}},
    {"CrLfWordImage", "v2.0 raw\r\nDEADBEEF\r\n01234567\r\n", {"DEADBEEF", "01234567"}},
    {"LastLineWithoutNewline", "v2.0 raw\nDEADBEEF\n01234567", {"DEADBEEF", "01234567"}},
    {"LongLinesCountOnce",
     "a header line longer than all that the splitter looks ahead at, and then some\n"
     "01234567;89ABCDEF0123456789ABCD and on past what it looks ahead at\nCAFEF00D\n",
     {"01234567", "CAFEF00D"}},
    {"BlankLinesSkipped", "v2.0 raw\n\n  \t\nDEADBEEF\n\r\n", {"DEADBEEF"}},
    {"CommentRightAfterTheWord", "v2.0 raw\nDEADBEEF# first\n01234567 # second\n", {"DEADBEEF", "01234567"}},
    // Windows' text mode would take the Ctrl-Z as the end of the file.
    {"CtrlZIsJustACharacter", "v2.0 raw\nDEADBEEF ; \x1a\n01234567\n", {"DEADBEEF", "01234567"}},
    {"ExactlyTheLimit", image_of(numbered(1021)), numbered(1021)},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, Splits, testing::ValuesIn(split_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, ReplacesExistingLaneImagesWhole) {
    const std::string longer = image_of(numbered(900));
    for (const char* name : lane_names) write(name, longer);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(run_tool().status, 0);
    EXPECT_EQ(lanes(), lanes_of({"DEADBEEF"}));
    EXPECT_EQ(contents(dir_).size(), 5u);
}

// Any argument but a request for help or the version is ignored, with a warning that names the
// file the tool reads instead, and in which folder.
TEST_F(EndToEnd, IgnoredArgumentsAreWarnedOf) {
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    write("other.hex", "v2.0 raw\n01234567\n");
    const Outcome result = run_tool({"other.hex", "-o"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(lanes(), lanes_of({"DEADBEEF"}));
    EXPECT_EQ(contents(dir_).size(), 6u);
    const auto said = [](const std::string& argument) {
        return "lane_split: warning: \"" + argument + "\" is ignored: lane_split always splits data.hex in ";
    };
    if (tool().native()) {
        const std::string folder = fs::canonical(dir_).string() + "/";
        EXPECT_EQ(result.err, said("other.hex") + folder + "\n" + said("-o") + folder + "\n");
    } else {
        EXPECT_EQ(result.err.rfind(said("other.hex"), 0), 0u) << result.err;
        EXPECT_NE(result.err.find(said("-o")), std::string::npos) << result.err;
    }
}

// A request for help or for the version is answered on standard output, and no file is read or
// written. "/?" asks for help of the Windows build only; elsewhere it is a name like any other.
struct AskCase {
    const char* name;
    std::vector<std::string> args;
    std::string first_line;
    bool only_line = false;
    bool windows_only = false;
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class Asks : public EndToEnd, public testing::WithParamInterface<AskCase> {};

TEST_P(Asks, AreAnsweredAndTouchNoFile) {
    const AskCase& c = GetParam();
    old_lanes_and(dir_, "v2.0 raw\nDEADBEEF\n");
    const auto before = contents(dir_);
    const Outcome result = run_tool(c.args);
    EXPECT_EQ(result.status, 0);
    if (c.windows_only && tool().native()) {
        EXPECT_NE(result.err.find("\"/?\" is ignored"), std::string::npos) << result.err;
        return;
    }
    EXPECT_EQ(result.err, "");
    if (c.only_line) {
        EXPECT_EQ(result.out, c.first_line + tool().eol);
    } else {
        EXPECT_EQ(result.out.rfind(c.first_line + tool().eol, 0), 0u) << result.out;
    }
    EXPECT_EQ(contents(dir_), before);
}

const AskCase ask_cases[] = {
    {"Help", {"--help"}, "Usage: lane_split"},
    {"ShortHelp", {"-h", "other.hex"}, "Usage: lane_split"},
    {"Version", {"--version"}, "lane_split " LANE_SPLIT_VERSION, true},
    {"WindowsHelp", {"/?"}, "Usage: lane_split", false, true},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, Asks, testing::ValuesIn(ask_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tool started without one of its standard streams (a shell's <&-, >&- or 2>&-) must not let a
// file that it opens take that stream's descriptor, where a word or a message written to the
// stream would land in it: the lock file, which the first open of a run makes, or a lane.
// lane_join, whose words would go nowhere, joins nothing and says so; lane_split splits all the
// same, its messages lost and its status telling.
struct ClosedStreamCase {
    const char* name;
    int descriptor;                 // closed as the tool starts: 0, 1 or 2
    bool join;                      // lane_join on the lanes of two words; else lane_split, three words
    bool bad_input;                 // lane 3, or the word image, with a value that does not fit
    std::vector<std::string> args;  // lane_split's
    int status;
    std::string err;  // all that standard error says, where it is open
};

void PrintTo(const ClosedStreamCase& c, std::ostream* os) { *os << c.name; }

class ClosedStreams : public EndToEnd, public testing::WithParamInterface<ClosedStreamCase> {};

const std::string no_output = std::string("standard output: ") + std::strerror(EBADF);

TEST_P(ClosedStreams, LeaveNoWordOrMessageInAFile) {
    const ClosedStreamCase& c = GetParam();
    const std::vector<std::string> old_words = numbered(2), new_words = numbered(3);
    for (std::size_t k = 0; k < 4; ++k) write(lane_names[k], lanes_of(old_words)[k]);
    write("data.hex", c.bad_input && !c.join ? "h\nDEADBEEF\n123\n" : image_of(new_words));
    if (c.bad_input && c.join) write("data3.hex", "v2.0 raw\n1ff\n");
    auto expected = contents(dir_);
    for (std::size_t k = 0; k < 4 && !c.join && c.status == 0; ++k) expected[lane_names[k]] = lanes_of(new_words)[k];
    closed_ = c.descriptor;
    const Outcome result = c.join ? run_join() : run_tool(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(contents(dir_), expected) << "a word or a message landed in a file";
    if (tool().native() || c.err.empty()) {
        EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + tool().eol);
    } else {
        // Wine starts a Windows program without a Unix descriptor on a handle of its own: the
        // tool cannot tell it from standard output, whose writes then fail.
        const std::string prefix = c.err.substr(0, c.err.find(no_output) + no_output.size());
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    std::string joined = "v2.0 raw" + tool().eol;
    for (const std::string& word : old_words) joined += word + tool().eol;
    EXPECT_EQ(result.out, c.join && c.status == 0 ? joined : "");
}

const std::string words_go_nowhere =
    "lane_join: " + no_output +
    ": it was closed when lane_join started, and the words go there: send them to a file (lane_join > words.hex)";
const ClosedStreamCase closed_stream_cases[] = {
    {"LaneJoinWithoutStandardOutput", 1, true, false, {}, 1, words_go_nowhere},
    {"LaneJoinWithoutStandardErrorOnABadLane", 2, true, true, {}, 1, ""},
    {"LaneJoinWithoutStandardInput", 0, true, false, {}, 0, ""},
    {"LaneSplitWithoutStandardError", 2, false, false, {}, 0, ""},
    {"LaneSplitWithoutStandardErrorOnABadWordImage", 2, false, true, {}, 1, ""},
    {"LaneSplitWithoutStandardOutput", 1, false, false, {}, 0, ""},
    {"LaneSplitWithoutStandardInput", 0, false, false, {}, 0, ""},
    // The null device in its place would take the version without a word of failure.
    {"LaneSplitVersionWithoutStandardOutput", 1, false, false, {"--version"}, 1, "lane_split: " + no_output},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, ClosedStreams, testing::ValuesIn(closed_stream_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs that split the words and warn of words left out.
struct WarningCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
    std::vector<std::string> warnings;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warnings : public EndToEnd, public testing::WithParamInterface<WarningCase> {};

TEST_P(Warnings, AreOneLineEachAndTheLanesAreWritten) {
    write("data.hex", GetParam().input);
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (const auto& warning : GetParam().warnings) expected += "lane_split: data.hex:" + warning + tool().eol;
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(lanes(), lanes_of(GetParam().words));
}

std::vector<std::string> with_first(std::vector<std::string> words, const std::string& first) {
    words.front() = first;
    return words;
}

const std::string second_word = "warning: only the first word of a line is split, and this line holds ";

const WarningCase warning_cases[] = {
    {"MoreThan1021Words",
     image_of(numbered(1030)),
     numbered(1021),
     {"1023: warning: only the first 1021 words were split; this line and the rest were not read"}},
    {"EightWordsALine",
     "h\n3c081001 8d090000 21290001 ad090004 1000ffff 00000000 00000000 00000000\n"
     "00000000 8*0\n",
     {"3c081001", "00000000"},
     {"2: " + second_word + "\"8d090000\" too"}},
    {"BothAtOnce",
     image_of(with_first(numbered(1030), "CAFEF00D 12345678 ; 1 of 2")),
     with_first(numbered(1021), "CAFEF00D"),
     {"2: " + second_word + "\"12345678\" too",
      "1023: warning: only the first 1021 words were split; this line and the rest were not read"}},
    // Likely mistakes, which leave lane images that hold only their header or that the simulator
    // refuses or runs shifted.
    {"HeaderOnly", "v2.0 raw\n", {}, {" warning: no word to split: the lane images hold only their header"}},
    {"HeaderIsAWord",
     "3c081001\n8d090000\n",
     {"8d090000"},
     {"1: warning: the first line, \"3c081001\", is a word, but the first line is a header and is skipped: add a "
      "header line such as \"v2.0 raw\" above it"}},
    {"HexPrefixAndNinthDigit",
     "v2.0 raw\n0x3c081001\n8d0900000\n",
     {"3c081001", "8d090000"},
     {"3: warning: a ninth hex digit follows the word \"8d090000\": a word is eight digits, and only those are split"}},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, Warnings, testing::ValuesIn(warning_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under AddressSanitizer a program's peak memory is mostly the sanitizer's: its shadow memory and
// the freed blocks that it holds back to catch late uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// A line of 16 MiB costs no more memory than short lines: the tool holds a block of the word
// image, never a line. The margin comes from 20 runs of each through peak_memory: natively the
// figures did not move (808 KiB short, 1192 KiB long), under Wine they spread over 204 KiB
// (short 12480-12684, long 12732-12888), so that the long run's worst was 408 KiB above the
// short run's best. 1 MiB is well clear of that, and a line held whole would cost 16 MiB.
TEST_F(EndToEnd, ALineOfMegabytesCostsNoMoreMemory) {
    write("data.hex", "v2.0 raw\nCAFEF00D\nDEADBEEF\n");
    const Measured short_lines = measure_tool();
    {
        std::ofstream image(dir_ / "data.hex", std::ios::binary);
        image << "v2.0 raw\nCAFEF00D";
        const std::string mebibyte(1 << 20, 'x');
        for (int n = 0; n < 16; ++n) image << mebibyte;
        image << "\nDEADBEEF\n";
        ASSERT_TRUE(image.flush());
    }
    const Measured long_line = measure_tool();
    EXPECT_EQ(long_line.status, 0) << long_line.err;
    EXPECT_EQ(lanes(), lanes_of({"CAFEF00D", "DEADBEEF"}));
    if (address_sanitizer) GTEST_SKIP() << "peak memory not compared: AddressSanitizer's own memory hides the tool's";
    EXPECT_LT(long_line.peak_kib, short_lines.peak_kib + 1024)
        << "peak resident KiB with short lines: " << short_lines.peak_kib;
}

// A lane image that is a symbolic link to a file elsewhere, which may not exist yet.
struct LinkCase {
    std::string name;
    int lane;
    bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkedLanes : public EndToEnd, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedLanes, StayLinksAndTheirTargetsReceiveTheImage) {
    const int k = GetParam().lane;
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    if (GetParam().target_exists) write_file(elsewhere / "target.hex", image_of(numbered(50)));
    fs::create_symlink("../elsewhere/target.hex", dir_ / lane_names[k - 1]);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / lane_names[k - 1]));
    EXPECT_EQ(read_file(elsewhere / "target.hex"), lanes_of({"DEADBEEF"})[k - 1]);
    EXPECT_EQ(contents(elsewhere).size(), 1u) << "no temporary file left beside the target";
    EXPECT_EQ(contents(dir_).size(), 5u);
}

std::vector<LinkCase> link_cases() {
    std::vector<LinkCase> cases;
    for (int k = 1; k <= 4; ++k) {
        cases.push_back({"Lane" + std::to_string(k) + "ToAFile", k, true});
        cases.push_back({"Lane" + std::to_string(k) + "ToAFileNotYetMade", k, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Posix, LinkedLanes, testing::ValuesIn(link_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(PosixEndToEnd, ReplacedLaneImageKeepsItsPermissions) {
    old_lanes_and(dir_, "v2.0 raw\nDEADBEEF\n");
    fs::permissions(dir_ / "data4.hex", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(run_tool().status, 0);
    EXPECT_EQ(fs::status(dir_ / "data4.hex").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
}

// In a sticky directory that a group shares, where only a file's owner may replace it, a user
// runs the tool with one lane image that the folder's owner owns: the rename that would replace
// it fails after lane 1 is in place, yet nothing may change, the user's own lane images included,
// and nothing of the run may stay behind. (A lane image of any other user's there, as in /tmp, is
// refused before anything is written: shared_folder_test.)
TEST_F(PosixEndToEnd, ALaneImageThatTheUserMayNotReplaceChangesNothing) {
    constexpr uid_t user = 1, other_user = 65534;
    if (geteuid() != 0) GTEST_SKIP() << "running the tool as other users needs root";
    old_lanes_and(dir_, image_of(numbered(10)));
    for (const char* name : {"data.hex", "data1.hex", "data2.hex", "data3.hex", "data4.hex"}) {
        ASSERT_EQ(chown((dir_ / name).c_str(), name == std::string("data2.hex") ? other_user : user, 0), 0);
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chown(dir_.c_str(), other_user, user), 0);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::sticky_bit);
    // Writable by all, so that the user may link to it: no link may be left of it.
    fs::permissions(dir_ / "data2.hex", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const auto before = contents(dir_);
    user_ = user;
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("lane_split: data2.hex: ") + std::strerror(EPERM) + "\n");
    EXPECT_EQ(contents(dir_), before) << "lane images changed or files left";
}

// A folder of root's, as where a package installs the example, run by another user: with no
// lane image there yet the folder is the problem, named by its full name rather than the lane
// image that would have been made there; with the example's lane images, the first of them.
// Either way the way out is a copy of the user's own, not a change of modes that only root may
// make. FOLDER stands for the folder.
struct RootsFolderCase {
    const char* name;
    bool lanes;
    std::string message;
};

void PrintTo(const RootsFolderCase& c, std::ostream* os) { *os << c.name; }

class RootsFolder : public PosixEndToEnd, public testing::WithParamInterface<RootsFolderCase> {};

TEST_P(RootsFolder, SaysToCopyTheWordImageToAFolderOfTheUsersOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "running the tool as another user needs root";
    if (GetParam().lanes) {
        old_lanes_and(dir_, image_of(numbered(3)));
    } else {
        write("data.hex", image_of(numbered(3)));
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const auto before = contents(dir_);
    user_ = 1;
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 1);
    std::string message = GetParam().message;
    if (const std::size_t at = message.find("FOLDER"); at != std::string::npos) {
        message.replace(at, 6, fs::canonical(dir_).string() + "/");
    }
    EXPECT_EQ(result.err,
              "lane_split: " + message + " copy data.hex to a folder of your own and run lane_split there\n");
    EXPECT_EQ(contents(dir_), before);
}

const RootsFolderCase roots_folder_cases[] = {
    {"NoLaneImageYet", false,
     "FOLDER: " + std::string(std::strerror(EACCES)) +
         ": no new file can be made in this folder, where lane_split makes its new lane images:"},
    {"TheExamplesLaneImages", true,
     "data1.hex: it belongs to another user, and lane_split does not replace a lane image that it may not write:"},
};

INSTANTIATE_TEST_SUITE_P(PosixEndToEnd, RootsFolder, testing::ValuesIn(roots_folder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lane images that root made in a user's own folder (a run with sudo) cannot be made writable
// by the user, but removed: the message says so, and once they are removed the run succeeds.
TEST_F(PosixEndToEnd, RootsLaneImagesInTheUsersFolderAreToBeRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "running the tool as another user needs root";
    old_lanes_and(dir_, image_of(numbered(3)));
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chown(dir_.c_str(), 1, 1), 0);
    ASSERT_EQ(chown((dir_ / "data.hex").c_str(), 1, 1), 0);
    const auto before = contents(dir_);
    user_ = 1;
    const Outcome refused = run_tool();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "lane_split: data1.hex: it belongs to root, and lane_split does not replace a lane image that it may "
              "not write: the folder is yours, so remove it (rm data1.hex) and run lane_split again\n");
    EXPECT_EQ(contents(dir_), before);
    const Outcome removed = run({"rm", "-f", "data1.hex", "data2.hex", "data3.hex", "data4.hex"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
}

// Notepad saves "data.hex" as "data.hex.txt", and File Explorer hides the ".txt": the file that
// is there is named, with the way to see its whole name.
TEST_F(EndToEnd, AWordImageWithAHiddenExtensionIsNamed) {
    write("data.hex.txt", "v2.0 raw\nDEADBEEF\n");
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("; \"data.hex.txt\" is there: rename it to data.hex (in File Explorer, tick View, "
                              "\"File name extensions\" to see the whole name)" +
                              tool().eol),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "data1.hex"));
}

// Runs that fail: how the work directory is set up, the file the message must name and,
// for the native build, the reason it must give.
struct FailureCase {
    enum class Needs { anything, small_disk, bind_mount };

    std::string name;
    std::function<void(const fs::path&)> setup;
    std::string file;
    std::string native_reason;
    Needs needs = Needs::anything;
    rlim_t file_size_limit = RLIM_INFINITY;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public EndToEnd, public testing::WithParamInterface<FailureCase> {
protected:
    // Runs the case, lane_split started by `command` where it is not empty.
    void fail_and_check(const std::vector<std::string>& command = {});
};

TEST_P(Failures, ReportTheFileAndLeaveEveryLaneImageAsItWas) { fail_and_check(); }

// The same where the file system has no locks (NFS without its lock daemon): strace makes the
// lock's fcntl(), the run's first, fail as there, and the lock file that is then the turn must be
// gone with the run.
class PosixFailuresWithoutLocks : public Failures {};

TEST_P(PosixFailuresWithoutLocks, ReportTheFileAndLeaveEveryLaneImageAsItWas) {
    if (std::string(STRACE).empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "strace not found";
        GTEST_SKIP() << "strace not found";
    }
    fail_and_check(workspace::without_locks(STRACE, tool().program));
}

void Failures::fail_and_check(const std::vector<std::string>& command) {
    const FailureCase& c = GetParam();
    if (c.needs == FailureCase::Needs::small_disk && !mount_small_disk()) {
        GTEST_SKIP() << "mounting a small file system needs root: " << std::strerror(errno);
    }
    c.setup(dir_);
    if (c.needs == FailureCase::Needs::bind_mount) {
        // The lane named in the message, held in place by a mount of a copy of itself.
        write_file(root_ / "held", read(c.file));
        if (!bind_mount(root_ / "held", dir_ / c.file)) {
            GTEST_SKIP() << "a bind mount needs root: " << std::strerror(errno);
        }
    }
    const auto before = contents(dir_);
    const Outcome result = command.empty() ? run_tool({}, c.file_size_limit) : run(command, c.file_size_limit);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string prefix = "lane_split: " + c.file + ": ";
    if (tool().native()) {
        std::string reason = c.native_reason;
        if (const std::size_t at = reason.find("FOLDER"); at != std::string::npos) {
            reason.replace(at, 6, fs::canonical(dir_).string() + "/");
        }
        EXPECT_EQ(result.err, prefix + reason + "\n");
    } else {
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    EXPECT_EQ(contents(dir_), before) << "lane images changed or temporary files left";
}

// Why lane_split refuses a lane image that is another of its five files under a second name.
std::string same_file_as(const std::string& other) {
    return "it is the same file as " + other +
           ", by a link or a second name: lane_split needs five files, the word image and four lane images of "
           "their own";
}

// Fills the small disk of the work directory so that `pages` pages stay free: room for that
// many lane images of up to 1365 words.
void fill_disk_leaving(const fs::path& dir, unsigned long pages) {
    struct statvfs disk {};
    ASSERT_EQ(statvfs(dir.c_str(), &disk), 0);
    const unsigned long free_bytes = disk.f_bavail * disk.f_frsize;
    ASSERT_GE(free_bytes, pages * disk.f_frsize);
    write_file(dir / "filler", std::string(free_bytes - pages * disk.f_frsize, 'f'));
    ASSERT_EQ(statvfs(dir.c_str(), &disk), 0);
    ASSERT_EQ(disk.f_bavail, pages);
}

const std::string one_word = "v2.0 raw\nDEADBEEF\n";

// A name that is not there, with the folder it was looked for in: FOLDER stands for the work
// directory.
const std::string not_found = std::string(std::strerror(ENOENT)) + " (looked for in FOLDER)";

std::vector<FailureCase> failure_cases() {
    using Needs = FailureCase::Needs;
    std::vector<FailureCase> cases = {
        {"MissingWordImageCreatesNoLaneImage", [](const fs::path&) {}, "data.hex", not_found},
        {"MissingWordImage", [](const fs::path& d) { old_lanes_and(d, ""); }, "data.hex", not_found},
        // An editor that crashed while it saved data.hex may leave it empty: the lane images,
        // which may hold memories that the simulator saved, are kept.
        {"EmptyWordImage",
         [](const fs::path& d) {
             old_lanes_and(d, "");
             write_file(d / "data.hex", "");
         },
         "data.hex",
         "it is empty (0 bytes), and lane_split leaves the lane images as they are: a word image holds a header "
         "line and then its words"},
        {"WordImageIsADirectory",
         [](const fs::path& d) {
             old_lanes_and(d, "");
             fs::create_directory(d / "data.hex");
         },
         "data.hex", std::strerror(EISDIR)},
        {"ShortLine", [](const fs::path& d) { old_lanes_and(d, "h\nDEADBEEF\n123\n"); }, "data.hex:3",
         "a word needs eight characters, this line has 3"},
        {"WordImageInUtf16",
         [](const fs::path& d) {
             std::string utf16 = "\xff\xfe";
             for (const char c : std::string("v2.0 raw\r\n3c081001\r\n")) utf16 += std::string{c, '\0'};
             old_lanes_and(d, utf16);
         },
         "data.hex",
         "it is saved as UTF-16 (\"Unicode\"): save it as UTF-8 or ANSI (in Notepad: File, Save As, Encoding)"},
        {"IndentedWord", [](const fs::path& d) { old_lanes_and(d, "v2.0 raw\n\tDEADBEEF\n"); }, "data.hex:2",
         "the line starts with a tab, where a word starts, which Logisim would take for a separator: write each word "
         "from the line's first column; od puts a blank before each word, and its words alone come, from the binary "
         "renamed to program.bin, with \"(echo 'v2.0 raw'; od -An -v -tx4 -w4 --endian=big program.bin | tr -d ' ') "
         "> data.hex\" (with --endian=little in place of --endian=big for a little-endian processor, such as "
         "RISC-V), as the README tells under \"Words in another format\""},
        // A word that Logisim would not load is refused, and no lane is written.
        {"NotAHexDigit", [](const fs::path& d) { old_lanes_and(d, "v2.0 raw\n3c081001\n3c08g001\n"); }, "data.hex:3",
         "\"3c08g001\" holds \"g\", which is not a hex digit: Logisim would not load its lane images"},
        {"CommentInAWordAfterManyWords",
         [](const fs::path& d) { old_lanes_and(d, image_of(numbered(1000)) + "12x4#678\n" + image_of(numbered(5))); },
         "data.hex:1002", "\"12x4#678\" is not a word: a \"#\" in it would shift its lane in the simulator"},
        {"FileSizeLimit", [](const fs::path& d) { old_lanes_and(d, image_of(numbered(1021))); }, "data1.hex",
         std::strerror(EFBIG), Needs::anything, 1000},
    };
    for (int k = 1; k <= 4; ++k) {
        const std::string lane = lane_names[k - 1];
        const std::string number = std::to_string(k);
        cases.push_back({"Lane" + number + "IsADirectory",
                         [=](const fs::path& d) {
                             old_lanes_and(d, one_word);
                             fs::remove(d / lane);
                             fs::create_directory(d / lane);
                         },
                         lane, std::strerror(EISDIR)});
        // The lanes are written out in order, so with room for k - 1 of them lane k fails. The
        // journal, written before them, takes a page too, and so does the lock file's record, but
        // for the Windows build, whose lock is no file.
        cases.push_back({"Lane" + number + "OnAFullDisk",
                         [=](const fs::path& d) {
                             old_lanes_and(d, image_of(numbered(1021)));
                             fill_disk_leaving(d, static_cast<unsigned long>(tool().native() ? k + 1 : k));
                         },
                         lane, std::strerror(ENOSPC), Needs::small_disk});
        // Lane k a second name of lane k - 1, or of the word image for lane 1.
        const std::string other = k == 1 ? "data.hex" : lane_names[k - 2];
        cases.push_back({"Lane" + number + "IsAHardLinkTo" + (k == 1 ? "TheWordImage" : "ThePreviousLane"),
                         [=](const fs::path& d) {
                             old_lanes_and(d, one_word);
                             fs::remove(d / lane);
                             fs::create_hard_link(d / other, d / lane);
                         },
                         lane, same_file_as(other)});
        // Lanes 1 to k - 1 are in place when lane k is found immovable, and must be taken back.
        cases.push_back({"Lane" + number + "CannotBeReplaced", [=](const fs::path& d) { old_lanes_and(d, one_word); },
                         lane, std::strerror(EBUSY), Needs::bind_mount});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Failures, testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return info.param.name; });

// Why lane_split refuses an image that is `own`, one of its own files, which holds `what`.
std::string own_file(const std::string& own, const std::string& what) {
    return "it is the same file as " + own + ", by a link or a second name: lane_split keeps " + what +
           " there, and needs the word image and four lane images apart from it";
}

// The case of `lane` made a symbolic link to `other`, another of the five files, or one of
// lane_split's own files, refused for `reason`.
FailureCase linked_to(const std::string& name, const std::string& lane, const std::string& other,
                      const std::string& reason = "") {
    return {name,
            [=](const fs::path& d) {
                old_lanes_and(d, "v2.0 raw\nDEADBEEF\n");
                fs::remove(d / lane);
                fs::create_symlink(other, d / lane);
            },
            lane, reason.empty() ? same_file_as(other) : reason};
}

// Failures that links make, which only the POSIX build follows.
std::vector<FailureCase> link_failure_cases() {
    std::vector<FailureCase> cases = {
        linked_to("Lane1IsALinkToTheWordImage", "data1.hex", "data.hex"),
        linked_to("Lane3IsALinkToLane2", "data3.hex", "data2.hex"),
        // The journal is made only once the lanes are ready: until then the link leads to no file.
        linked_to("Lane1IsALinkToTheJournal", "data1.hex", ".lane_split.journal",
                  own_file(".lane_split.journal", "its journal")),
        linked_to("Lane4IsALinkToTheJournalThroughItsFolder", "data4.hex", "../work/.lane_split.journal",
                  own_file(".lane_split.journal", "its journal")),
        linked_to("Lane2IsALinkToTheLockFile", "data2.hex", ".lane_split.lock",
                  own_file(".lane_split.lock", "the folder's lock")),
        linked_to("WordImageIsALinkToTheLockFile", "data.hex", ".lane_split.lock",
                  own_file(".lane_split.lock", "the folder's lock")),
        {"WordImageIsADanglingLink",
         [](const fs::path& d) {
             old_lanes_and(d, "");
             fs::create_symlink("nowhere.hex", d / "data.hex");
         },
         "data.hex", not_found},
        {"WordImageIsALoopingLink",
         [](const fs::path& d) {
             old_lanes_and(d, "");
             fs::create_symlink("data.hex", d / "data.hex");
         },
         "data.hex", std::strerror(ELOOP)},
    };
    for (int k = 1; k <= 4; ++k) {
        const std::string lane = lane_names[k - 1];
        cases.push_back({"Lane" + std::to_string(k) + "IsALoopingLink",
                         [=](const fs::path& d) {
                             old_lanes_and(d, one_word);
                             fs::remove(d / lane);
                             fs::create_symlink(lane, d / lane);
                         },
                         lane, std::strerror(ELOOP)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Posix, Failures, testing::ValuesIn(link_failure_cases()),
                         [](const auto& info) { return info.param.name; });

// Every failing run of both tables, with the lock unavailable.
std::vector<FailureCase> all_failure_cases() {
    std::vector<FailureCase> cases = failure_cases();
    for (FailureCase& c : link_failure_cases()) cases.push_back(std::move(c));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixFailuresWithoutLocks, testing::ValuesIn(all_failure_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
