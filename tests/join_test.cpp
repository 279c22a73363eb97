#include "lane_join.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lanes = std::array<std::string, 4>;
using word_images::TextInput;
using word_images::TextOutput;

struct Joined {
    lane_join::Check check;
    io::Problem problem;  // from join(), when check() found none
    std::string words;
};

// Checks and joins `text`, read `chunk` bytes at a time.
Joined join_text(const Lanes& text, std::size_t chunk = SIZE_MAX) {
    std::array<TextInput, 4> in = {TextInput(text[0], chunk), TextInput(text[1], chunk), TextInput(text[2], chunk),
                                   TextInput(text[3], chunk)};
    const lane_join::Lanes lanes = {&in[0], &in[1], &in[2], &in[3]};
    Joined result;
    result.check = lane_join::check(lanes);
    if (result.check.problem) return result;
    for (auto& lane : in) lane.rewind();
    TextOutput words;
    result.problem = lane_join::join(lanes, result.check.cells, words, "standard output");
    result.words = words.text;
    return result;
}

// Three lanes that hold one cell of 00 each, and `lane` in the place of lane `k` (from 0).
Lanes with_lane(int k, const std::string& lane) {
    Lanes lanes = {"v2.0 raw\n00\n", "v2.0 raw\n00\n", "v2.0 raw\n00\n", "v2.0 raw\n00\n"};
    lanes[k] = lane;
    return lanes;
}

struct JoinCase {
    const char* name;
    Lanes lanes;
    std::string words;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class Joins : public testing::TestWithParam<JoinCase> {};

TEST_P(Joins, GiveTheWordsOfTheCells) {
    // Read a byte at a time too, so that reads end inside every value and line end.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
        const Joined joined = join_text(GetParam().lanes, chunk);
        EXPECT_FALSE(joined.check.problem) << joined.check.problem.reason;
        EXPECT_FALSE(joined.problem) << joined.problem.reason;
        EXPECT_EQ(joined.words, GetParam().words) << "reads of " << chunk;
    }
}

const JoinCase join_cases[] = {
    {"LaneSplitsOwnForm",
     {"v2.0 raw\nde\n01\n", "v2.0 raw\nad\n23\n", "v2.0 raw\nbe\n45\n", "v2.0 raw\nef\n67\n"},
     "v2.0 raw\ndeadbeef\n01234567\n"},
    {"UpperCaseAndLeadingZerosGiveLowerCase",
     {"v2.0 raw\nDE\n", "v2.0 raw\n0000aD\n", "v2.0 raw\nB\n", "v2.0 raw\n0\n"},
     "v2.0 raw\ndead0b00\n"},
    {"RunLengths",
     {"v2.0 raw\n3*ab\n", "v2.0 raw\n2*1 2\n", "v2.0 raw\n0*ff 3*00\n", "v2.0 raw\n1*7 1*8 1*9\n"},
     "v2.0 raw\nab010007\nab010008\nab020009\n"},
    {"CommentsAndBlankLines",
     {"v2.0 raw\n# a comment\n\n11 # more\n22#tight\n", "v2.0 raw\n33\n44\n", "v2.0 raw\n55 66\n",
      "v2.0 raw\n77\n88\n"},
     "v2.0 raw\n11335577\n22446688\n"},
    {"CrLf",
     {"v2.0 raw\r\n11\r\n22\r\n", "v2.0 raw\r\n33\r\n44\r\n", "v2.0 raw\r\n55\r\n66\r\n", "v2.0 raw\r\n77\r\n88"},
     "v2.0 raw\n11335577\n22446688\n"},
    {"PackedLinesAndTabs",
     {"v2.0 raw\n11 22\t33\n", "v2.0 raw\n\t44  55 66 \n", "v2.0 raw\n77 88 99", "v2.0 raw\naa bb cc\n"},
     "v2.0 raw\n114477aa\n225588bb\n336699cc\n"},
    {"UnequalLengthsPadWithZeros",
     {"v2.0 raw\n1 2 3\n", "v2.0 raw\n4\n", "v2.0 raw\n", "v2.0 raw\n5 6\n"},
     "v2.0 raw\n01040005\n02000006\n03000000\n"},
    {"ListedTrailingZerosCount",
     {"v2.0 raw\n1 0 0\n", "v2.0 raw\n", "v2.0 raw\n", "v2.0 raw\n2*0\n"},
     "v2.0 raw\n01000000\n00000000\n00000000\n"},
    {"HeaderOnly", {"v2.0 raw\n", "v2.0 raw", "v2.0 raw\r\n", "v2.0 raw\n\n# nothing\n"}, "v2.0 raw\n"},
    {"SRecordsLogisimForm",
     {"v2.0 raw\n\n98 DF 2*0\n", "v2.0 raw\n\n4*1\n", "v2.0 raw\n\n4*2\n", "v2.0 raw\n\n4*3\n"},
     "v2.0 raw\n98010203\ndf010203\n00010203\n00010203\n"},
};

INSTANTIATE_TEST_SUITE_P(Join, Joins, testing::ValuesIn(join_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProblemCase {
    const char* name;
    Lanes lanes;
    std::string file;
    std::uint64_t line;
    std::string reason;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class Problems : public testing::TestWithParam<ProblemCase> {};

TEST_P(Problems, AreFoundBeforeAnyWordIsWritten) {
    const Joined joined = join_text(GetParam().lanes);
    EXPECT_EQ(joined.check.problem.file, GetParam().file);
    EXPECT_EQ(joined.check.problem.line, GetParam().line);
    EXPECT_EQ(joined.check.problem.reason, GetParam().reason);
    EXPECT_EQ(joined.words, "");
}

const std::string bad_header = "the first line must be \"v2.0 raw\"";
const std::string too_many = "more than 16777216 cells, the most a Logisim memory holds";

const ProblemCase problem_cases[] = {
    {"EmptyFile", with_lane(0, ""), "data1.hex", 1, bad_header},
    {"HeaderWithTrailingBlank", with_lane(1, "v2.0 raw \n1\n"), "data2.hex", 1, bad_header},
    {"HeaderInCapitals", with_lane(2, "V2.0 RAW\n1\n"), "data3.hex", 1, bad_header},
    {"CommentBeforeHeader", with_lane(3, "# mine\nv2.0 raw\n1\n"), "data4.hex", 1, bad_header},
    {"NotHex", with_lane(1, "v2.0 raw\nab\n\nzz\n"), "data2.hex", 4, "\"zz\" is not a hex value"},
    {"HexPrefix", with_lane(0, "v2.0 raw\n0x10\n"), "data1.hex", 2, "\"0x10\" is not a hex value"},
    {"Negative", with_lane(0, "v2.0 raw\n-1\n"), "data1.hex", 2, "\"-1\" is not a hex value"},
    {"LineCountsCrLfAndComments", with_lane(2, "v2.0 raw\r\n1 # c\r\n2\r\n100\r\n"), "data3.hex", 4,
     "\"100\" does not fit in a byte"},
    {"LongValueShownShort", with_lane(3, "v2.0 raw\n" + std::string(40, '1') + "\n"), "data4.hex", 2,
     "\"" + std::string(24, '1') + "...\" does not fit in a byte"},
    {"CountNotDecimal", with_lane(0, "v2.0 raw\n0A*3\n"), "data1.hex", 2,
     "bad count in \"0A*3\": COUNT*VALUE needs a decimal COUNT"},
    {"CountMissing", with_lane(0, "v2.0 raw\n*3\n"), "data1.hex", 2,
     "bad count in \"*3\": COUNT*VALUE needs a decimal COUNT"},
    {"CountWithSign", with_lane(0, "v2.0 raw\n+3*1\n"), "data1.hex", 2,
     "bad count in \"+3*1\": COUNT*VALUE needs a decimal COUNT"},
    {"ValueMissing", with_lane(1, "v2.0 raw\n3*\n"), "data2.hex", 2, "\"3*\" is not a hex value"},
    {"TwoStars", with_lane(1, "v2.0 raw\n2*3*4\n"), "data2.hex", 2, "\"2*3*4\" is not a hex value"},
    {"RunTooLong", with_lane(2, "v2.0 raw\n16777217*0\n"), "data3.hex", 2, too_many},
    {"CellsTooMany", with_lane(3, "v2.0 raw\n16777215*1\n2 3\n"), "data4.hex", 3, too_many},
    {"FirstBadLaneIsReported",
     {"v2.0 raw\n1\n", "v2.0 raw\nx\n", "v2.0 raw\n1\n", "bad\n"},
     "data2.hex",
     2,
     "\"x\" is not a hex value"},
};

INSTANTIATE_TEST_SUITE_P(Join, Problems, testing::ValuesIn(problem_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Join, TakesAsManyCellsAsTheLargestMemoryHolds) {
    TextInput full("v2.0 raw\n16777215*1 2\n"),
        empty[3] = {TextInput("v2.0 raw\n"), TextInput("v2.0 raw\n"), TextInput("v2.0 raw\n")};
    const lane_join::Check check = lane_join::check({&full, &empty[0], &empty[1], &empty[2]});
    EXPECT_FALSE(check.problem) << check.problem.reason;
    EXPECT_EQ(check.cells, lane_join::max_cells);
}

// Lane images are read in blocks: values, runs and comments that a block boundary cuts must
// read as any other.
TEST(Join, ReadsAcrossBlockBoundaries) {
    const std::string long_zeros(70000, '0');
    for (std::size_t shift = 0; shift < 4; ++shift) {
        std::string lane = "v2.0 raw\n" + std::string(shift, ' ');
        std::string expected = "v2.0 raw\n";
        for (int n = 0; n < 30000; ++n) {
            const char* value = n % 3 == 0 ? "a" : n % 3 == 1 ? "bc" : "0d";
            lane += value;
            lane += n % 7 == 0 ? " # note\n" : n % 2 == 0 ? "\r\n" : " ";
            expected += std::string(value[1] == '\0' ? "0" : "") + value + "000000\n";
        }
        lane += "2*" + long_zeros + "7f " + long_zeros + "1\n";
        expected += "7f000000\n7f000000\n01000000\n";
        const Joined joined = join_text({lane, "v2.0 raw\n", "v2.0 raw\n", "v2.0 raw\n"});
        EXPECT_FALSE(joined.check.problem) << joined.check.problem.reason;
        EXPECT_FALSE(joined.problem) << joined.problem.reason;
        EXPECT_EQ(joined.words, expected) << "shifted by " << shift;
    }
}

TEST(Join, FindsTheLineOfAProblemPastTheFirstBlock) {
    std::string lane = "v2.0 raw\n";
    for (int n = 0; n < 40000; ++n) lane += "12\n";
    lane += "1 2 zz\n";
    const Joined joined = join_text(with_lane(2, lane));
    EXPECT_EQ(joined.check.problem.file, "data3.hex");
    EXPECT_EQ(joined.check.problem.line, 40002u);
    EXPECT_EQ(joined.check.problem.reason, "\"zz\" is not a hex value");
}

// A lane that cannot be read is the problem, named with the system's reason, wherever the
// read fails: in its header, amid its values, or as it would end.
TEST(Join, ReportsALaneThatCannotBeReadWithItsReason) {
    for (const std::string before : {"", "v2.0", "v2.0 raw\n1 2", "v2.0 raw\n1 2\n"}) {
        TextInput good[3] = {TextInput("v2.0 raw\n1\n"), TextInput("v2.0 raw\n1\n"), TextInput("v2.0 raw\n1\n")};
        TextInput bad(before, SIZE_MAX, "Is a directory");
        const lane_join::Check check = lane_join::check({&good[0], &good[1], &bad, &good[2]});
        EXPECT_EQ(check.problem.file, "data3.hex") << before;
        EXPECT_EQ(check.problem.line, 0u) << before;
        EXPECT_EQ(check.problem.reason, "Is a directory") << before;
    }
}

// A failure to write the words is the output's problem, with its reason, however far the
// words got.
TEST(Join, ReportsAFailedWriteWithItsReason) {
    const std::string lane = "v2.0 raw\n5000*12\n";
    for (const std::size_t room : {std::size_t{0}, std::size_t{9}, std::size_t{20000}}) {
        TextInput in[4] = {TextInput(lane), TextInput(lane), TextInput(lane), TextInput(lane)};
        TextOutput words(room, "Broken pipe");
        const io::Problem problem = lane_join::join({&in[0], &in[1], &in[2], &in[3]}, 5000, words, "standard output");
        EXPECT_EQ(problem.file, "standard output") << room;
        EXPECT_EQ(problem.line, 0u) << room;
        EXPECT_EQ(problem.reason, "Broken pipe") << room;
    }
}

// A value in a message is quoted as text that cannot break the message's line.
TEST(Join, QuotesBadValuesWithControlBytesEscaped) {
    const Joined joined = join_text(with_lane(0, std::string("v2.0 raw\n\0\x1b\"\\\xff\n", 15)));
    EXPECT_EQ(joined.check.problem.reason, "\"\\x00\\x1b\\\"\\\\\\xff\" is not a hex value");
}

}  // namespace
