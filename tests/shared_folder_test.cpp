// End-to-end runs of the built tools on what others can put in their way: files that are no
// files, and opens that a signal interrupts.
#include "word_images.h"
#include "workspace.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fs = std::filesystem;
using word_images::image_of;
using word_images::numbered;
using workspace::contents;
using workspace::Outcome;
using workspace::read_file;
using workspace::tool;

namespace {

// Why each tool refuses what is no file, as its messages end.
const std::string split_reads = "lane_split reads a saved word image";
const std::string join_reads = "lane_join reads a saved memory image, twice";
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
    std::string native_reason;
    std::string windows_reason;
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
    const std::string reason = tool().native() ? c.native_reason : c.windows_reason;
    EXPECT_EQ(result.err, (c.join ? "lane_join: " : "lane_split: ") + std::string(c.file) + ": " + reason + tool().eol);
    EXPECT_EQ(contents(dir_), before);
    EXPECT_EQ(contents(elsewhere), before_elsewhere);
}

const std::string device = "it is a character device, not a file: ";
const NotAFile not_files[] = {
    {"WordImageIsAFifo", false, "data.hex", NotAFile::Is::fifo, "it is a FIFO, not a file: " + split_reads,
     "it is a pipe, not a file: " + split_reads},
    {"WordImageLinksToDevZero", false, "data.hex", NotAFile::Is::link_to_dev_zero, device + split_reads,
     device + split_reads},
    {"LaneToJoinIsAFifo", true, "data2.hex", NotAFile::Is::fifo, "it is a FIFO, not a file: " + join_reads,
     "it is a pipe, not a file: " + join_reads},
    {"LaneToJoinLinksToDevZero", true, "data4.hex", NotAFile::Is::link_to_dev_zero, device + join_reads,
     device + join_reads},
    {"LaneToJoinLinksToADeviceNode", true, "data1.hex", NotAFile::Is::link_to_device_node, device + join_reads,
     device + join_reads},
    {"LaneImageIsAFifo", false, "data3.hex", NotAFile::Is::fifo, "it is a FIFO, not a file: " + split_replaces,
     "it is a pipe, not a file: " + split_replaces},
    {"LaneImageIsADeviceNode", false, "data1.hex", NotAFile::Is::device_node, device + split_replaces,
     device + split_replaces},
    // As root, lane_split could replace the device node itself.
    {"LaneImageLinksToADeviceNode", false, "data4.hex", NotAFile::Is::link_to_device_node,
     "it leads to \"../elsewhere/null\", a character device, not a file: " + split_replaces, device + split_replaces},
};

INSTANTIATE_TEST_SUITE_P(Files, NotFiles, testing::ValuesIn(not_files),
                         [](const auto& info) { return std::string(info.param.name); });

// An open that a signal interrupts is made again, as reads and writes are: strace makes the
// nth open of a run fail with EINTR, and the run must not notice.
struct InterruptedOpen {
    const char* name;
    bool join;  // lane_join, on the lanes that lane_split wrote; else lane_split
    int nth;
};

void PrintTo(const InterruptedOpen& c, std::ostream* os) { *os << c.name; }

class PosixInterruptedOpens : public workspace::Workspace, public testing::WithParamInterface<InterruptedOpen> {};

TEST_P(PosixInterruptedOpens, AreMadeAgain) {
    if (std::string(STRACE).empty()) GTEST_SKIP() << "interrupting a call needs strace";
    const std::string words = image_of(numbered(3));
    write("data.hex", words);
    if (GetParam().join) {
        ASSERT_EQ(run_tool().status, 0);
    }
    const std::string trace = (root_ / "trace").string();
    const Outcome result = run({STRACE, "-f", "-o", trace, "-e", "trace=openat", "-e",
                                "inject=openat:error=EINTR:when=" + std::to_string(GetParam().nth),
                                GetParam().join ? tool().join_program : tool().program});
    EXPECT_NE(read_file(trace).find("= -1 EINTR"), std::string::npos) << "no open was interrupted";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (GetParam().join) {
        EXPECT_EQ(result.out, words);
    } else {
        EXPECT_EQ(lanes(), word_images::lanes_of(numbered(3)));
    }
}

const InterruptedOpen interrupted_opens[] = {
    {"SplitsWordImage", false, 1},
    {"SplitsFirstTemporaryFile", false, 2},
    {"SplitsLastTemporaryFile", false, 5},
    {"JoinsFirstLane", true, 1},
    {"JoinsLastLane", true, 4},
};

INSTANTIATE_TEST_SUITE_P(Posix, PosixInterruptedOpens, testing::ValuesIn(interrupted_opens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
