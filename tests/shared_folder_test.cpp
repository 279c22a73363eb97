// End-to-end runs of the built tools where others can reach: opens that a signal interrupts.
#include "word_images.h"
#include "workspace.h"

#include <string>

namespace fs = std::filesystem;
using word_images::image_of;
using word_images::numbered;
using workspace::Outcome;
using workspace::read_file;
using workspace::tool;

namespace {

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
