// When a tool has its console window to itself (started from Explorer), and so must tell what
// it did and wait before the window closes; and the line that tells it.
#include "programs/console.h"
#include "platform/platform.h"
#include "split/split.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// What the host tells of a process's console, and whether the window is the process's own.
struct ConsoleCase {
    const char* name;
    unsigned processes;  // on the process's console; 0 where it has none
    bool input;          // standard input is the console
    bool output;         // standard output is the console
    bool owned;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleWindow : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleWindow, IsOwnedOnlyAloneOnItWithInputAndOutputThere) {
    const ConsoleCase& c = GetParam();
    EXPECT_EQ(platform::owns_console_window(c.processes, c.input, c.output), c.owned);
}

const ConsoleCase console_cases[] = {
    {"StartedFromExplorer", 1, true, true, true},
    {"StartedFromACommandPrompt", 2, true, true, false},
    {"InAScriptStartedFromExplorer", 3, true, true, false},
    {"ManyOnTheConsole", 40, true, true, false},
    {"NoConsole", 0, false, false, false},
    {"NoConsoleThoughHandlesLookLikeOne", 0, true, true, false},
    {"AloneWithInputFromAFile", 1, false, true, false},
    {"AloneWithOutputToAFile", 1, true, false, false},
    {"AloneWithNeitherOnIt", 1, false, false, false},
    {"ACommandPromptWithInputFromAFile", 2, false, true, false},
    {"ACommandPromptWithOutputToAPipe", 2, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Decision, ConsoleWindow, testing::ValuesIn(console_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line lane_split prints in a window of its own when it worked.
struct SummaryCase {
    const char* name;
    int words;
    const char* folder;
    const char* line;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, TellsTheWordsTheFilesAndTheFolder) {
    const SummaryCase& c = GetParam();
    EXPECT_EQ(lane_split::summary(c.words, c.folder), c.line);
}

const SummaryCase summary_cases[] = {
    {"Words", 5, "C:\\Users\\ana\\cpu",
     "lane_split: 5 words of data.hex split into data1.hex to data4.hex in C:\\Users\\ana\\cpu"},
    {"OneWord", 1, "D:\\lab", "lane_split: 1 word of data.hex split into data1.hex to data4.hex in D:\\lab"},
    {"NoWord", 0, "D:\\lab", "lane_split: 0 words of data.hex split into data1.hex to data4.hex in D:\\lab"},
    {"TheLimit", 1021, "C:\\My Documents\\cpu 2",
     "lane_split: 1021 words of data.hex split into data1.hex to data4.hex in C:\\My Documents\\cpu 2"},
};

INSTANTIATE_TEST_SUITE_P(Line, Summary, testing::ValuesIn(summary_cases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A terminal stays open after a program ends: the tools never wait there, and finish() returns
// the status it is given without reading standard input.
TEST(PosixConsole, NeverOwnsItsWindowAndNeverWaits) {
    EXPECT_FALSE(platform::owns_console_window());
    for (const int status : {0, 1, 2}) EXPECT_EQ(programs::finish(status), status);
}

// The folder a message names: by its full path, ended by a separator, or as given where it is
// not there.
TEST(PosixFolders, AreNamedByTheirFullPath) {
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(platform::folder_of("data.hex"), here + "/");
    EXPECT_EQ(platform::folder_of("./data1.hex"), here + "/");
    EXPECT_EQ(platform::folder_of("/data2.hex"), "/");
    EXPECT_EQ(platform::folder_of("no such folder/data3.hex"), "no such folder/");
}
#endif

}  // namespace
