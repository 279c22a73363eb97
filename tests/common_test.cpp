#include "common/arguments.h"
#include "common/fingerprint.h"
#include "common/problem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `text` added in pieces of `sizes`, the last one taking the rest.
io::Fingerprint fingerprint_of(const std::string& text, const std::vector<std::size_t>& sizes) {
    io::Fingerprint fingerprint;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        const std::size_t n = std::min(size, text.size() - at);
        fingerprint.add(text.data() + at, n);
        at += n;
    }
    fingerprint.add(text.data() + at, text.size() - at);
    return fingerprint;
}

std::string lane_of(int cells) {
    std::string text = "v2.0 raw\n";
    for (int n = 0; n < cells; ++n) text += std::to_string(10 + n % 90) + "\n";
    return text;
}

// However the bytes come in reads, the same bytes give the same fingerprint.
TEST(Fingerprint, IsTheSameHoweverTheBytesAreSplit) {
    const std::string text = lane_of(300);
    const io::Fingerprint whole = fingerprint_of(text, {});
    const std::vector<std::vector<std::size_t>> splits = {{1, 1, 1},  {3, 5, 7, 11, 13}, {31, 33},         {8, 8, 8},
                                                          {0, 64, 1}, {100, 1, 200},     {text.size() - 1}};
    for (const auto& sizes : splits) {
        EXPECT_TRUE(fingerprint_of(text, sizes) == whole) << "first piece " << sizes.front();
    }
}

// Changes that a simulator saving a memory again makes: other values, values moved, a longer
// or shorter image; each changes the fingerprint.
TEST(Fingerprint, ChangesWithTheBytes) {
    const std::string text = lane_of(300);
    const io::Fingerprint whole = fingerprint_of(text, {});
    std::string one_digit = text, swapped = text;
    one_digit[100] = one_digit[100] == '5' ? '6' : '5';
    // Cells of three bytes, 8 apart: the same place in their eight-byte words.
    std::swap_ranges(swapped.begin() + 9, swapped.begin() + 12, swapped.begin() + 9 + 24);
    ASSERT_NE(swapped, text);
    const std::string changed[] = {one_digit, swapped, text + "10\n", text.substr(0, text.size() - 3),
                                   text.substr(0, text.size() - 1)};
    for (const std::string& other : changed) {
        EXPECT_TRUE(fingerprint_of(other, {7, 13}) != whole) << other.size() << " bytes";
    }
}

struct ArgumentsCase {
    const char* name;
    std::vector<const char*> argv;  // after the program's name
    bool windows;
    io::Arguments::Asked asked;
    std::vector<std::string> ignored;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class Arguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(Arguments, AskForHelpOrTheVersionOrAreIgnored) {
    std::vector<const char*> argv = {"lane_split"};
    argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
    const io::Arguments read = io::read_arguments(static_cast<int>(argv.size()), argv.data(), GetParam().windows);
    EXPECT_EQ(read.asked, GetParam().asked);
    EXPECT_EQ(read.ignored, GetParam().ignored);
}

using Asked = io::Arguments::Asked;

const ArgumentsCase arguments_cases[] = {
    {"None", {}, false, Asked::run, {}},
    {"Help", {"--help"}, false, Asked::help, {}},
    {"ShortHelp", {"-h"}, false, Asked::help, {}},
    {"WindowsHelp", {"/?"}, true, Asked::help, {}},
    {"WindowsHelpElsewhereIsAFileName", {"/?"}, false, Asked::run, {"/?"}},
    {"Version", {"--version"}, false, Asked::version, {}},
    {"FirstAskWins", {"--version", "--help"}, false, Asked::version, {"--help"}},
    {"FileNames", {"prog2.hex", "-x"}, false, Asked::run, {"prog2.hex", "-x"}},
    {"HelpAmongFileNames", {"prog2.hex", "--help"}, false, Asked::help, {"prog2.hex"}},
    {"NotQuiteHelp", {"--HELP", "-help", "help"}, true, Asked::run, {"--HELP", "-help", "help"}},
};

INSTANTIATE_TEST_SUITE_P(Common, Arguments, testing::ValuesIn(arguments_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, AnIgnoredOneIsWarnedOfWithTheFileThatIsRead) {
    const io::Problem warning =
        io::ignored_argument("prog\x01.hex", "lane_split", "always splits data.hex", "/home/me/lab");
    EXPECT_EQ(io::message("lane_split", warning),
              "lane_split: warning: \"prog\\x01.hex\" is ignored: lane_split always splits data.hex in /home/me/lab");
}

// A name may hold a line end or a tab (a folder named so, a link's target): the message stays
// one line all the same, with each such character written out.
TEST(Messages, StayOneLineWhateverTheNamesHold) {
    EXPECT_EQ(io::message("lane_split", {"/home/me/lab\n2/", 0, "waiting for another run in /home/me/lab\n2/"}),
              "lane_split: /home/me/lab\\x0a2/: waiting for another run in /home/me/lab\\x0a2/");
    EXPECT_EQ(io::message("lane_join", {"data1.hex", 3, "a\tb\rc\x7f"}), "lane_join: data1.hex:3: a\\x09b\\x0dc\\x7f");
    EXPECT_EQ(io::message("lane_join", {"", 0, "\x1b[2J"}), "lane_join: \\x1b[2J");
}

}  // namespace
