#include "join/join.h"
#include "logisim_evolution.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Lanes = std::array<std::string, 4>;
using word_images::TextInput;
using word_images::TextOutput;

struct Joined {
    lane_join::Read read;
    io::Problem problem;  // from write_words(), when read_lanes() found none
    std::string words;
};

// Reads and joins `text`, read `chunk` bytes at a time, with the fast scanner on or off.
Joined join_text(const Lanes& text, std::size_t chunk, forms::Scanner scanner) {
    std::array<TextInput, 4> in = {TextInput(text[0], chunk), TextInput(text[1], chunk), TextInput(text[2], chunk),
                                   TextInput(text[3], chunk)};
    const lane_join::Lanes lanes = {&in[0], &in[1], &in[2], &in[3]};
    Joined result;
    result.read = lane_join::read_lanes(lanes, scanner);
    if (result.read.problem) return result;
    TextOutput words;
    const auto path = scanner == forms::Scanner::on ? forms::Path::vectors : forms::Path::portable;
    result.problem = lane_join::write_words(result.read, words, "standard output", path);
    result.words = words.text;
    return result;
}

void expect_same(const io::Problem& fast, const io::Problem& reference, const char* which) {
    EXPECT_EQ(fast.file, reference.file) << which;
    EXPECT_EQ(fast.line, reference.line) << which;
    EXPECT_EQ(fast.reason, reference.reason) << which;
}

// Reads and joins `text` every way, which must agree in every word and message: the fast
// scanner only ever takes what the reader would read the same, and its vector code and its
// portable code take the same.
Joined join_text(const Lanes& text, std::size_t chunk = SIZE_MAX) {
    Joined fast = join_text(text, chunk, forms::Scanner::on);
    const Joined portable = join_text(text, chunk, forms::Scanner::portable);
    const Joined reference = join_text(text, chunk, forms::Scanner::off);
    for (const Joined* other : {&portable, &reference}) {
        expect_same(fast.read.problem, other->read.problem, "read");
        expect_same(fast.problem, other->problem, "write");
        EXPECT_EQ(fast.read.cells, other->read.cells);
        EXPECT_EQ(fast.words, other->words);
    }
    return fast;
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
    // Read a byte at a time too, so that reads end inside every value and line end, and seven
    // at a time, so that blocks end at every place of the tight loops.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
        const Joined joined = join_text(GetParam().lanes, chunk);
        EXPECT_FALSE(joined.read.problem) << joined.read.problem.reason;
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
    // The header: blank lines and blanks around it, tags in any case and order; the version
    // does not choose the form, and raw takes no notice of the other tags.
    {"HeaderVariants",
     {"\n \t\n  v2.0 raw \t\n01\n", "v3.0 RAW\n02\n", "v2.0 Raw Words Addressed Big-Endian\n03 04\n",
      "v3.0\tlittle-endian  raw\r\n05\r\n"},
     "v2.0 raw\n01020305\n00000400\n"},
    {"HeaderOnlyInEachForm",
     {"v3.0 hex words addressed\n", "v3.0 hex bytes", "v3.0 hex words\r\n\r\n# nothing yet\r\n",
      "v2.0 hex bytes plain\n   \n"},
     "v2.0 raw\n"},
    // Without a style, the first line that holds a value tells: a colon after its first word
    // (lane 3 has one only in a comment).
    {"WordsPlain",
     {"v3.0 hex words plain\n0x1 0XaB\tFF\n# 12 34\n  0000c  # more\n", "v2.0 hex words plain\n1 2 3 4",
      "v3.0 hex words\n\n# a comment: with a colon\nde ad\nbe ef\n", "v3.0 hex words plain\r\n10  20\r\n30\r40\n"},
     "v2.0 raw\n0101de10\nab02ad20\nff03be30\n0c04ef40\n"},
    // Gaps between lines are zeros; two blanks end what is read of a line, tabs do not; a line
    // with an address and no value lists nothing.
    {"WordsAddressed",
     {"v3.0 hex words addressed\n0: 11 22\n0x4 : 33  a text column: 99\n 6: 44#c\n\n8:\n",
      "v3.0 hex words\n# first\n2: 1\n", "v3.0 hex words addressed\r\n0:\t1\t\t2\r3: 0X3 # c\r\n4:  5 6\r",
      "v3.0 hex words addressed\n3 : 7\n4: 8 9\n"},
     "v2.0 raw\n11000100\n22000200\n00010000\n00000307\n33000008\n00000009\n44000000\n"},
    // A byte's two digits may stand apart, even on two lines; a word may start with 0x.
    {"BytesPlain",
     {"v3.0 hex bytes plain big-endian\n0a0B 0xcd e\nf # c\n1 2", "v3.0 hex bytes\n# 0a:0b\na 0xb 0x\n",
      "v2.0 hex bytes plain little-endian\r\n0102\r0304\r\n", "v3.0 HEX Bytes Plain\n\t00ff 00\n"},
     "v2.0 raw\n0aab0100\n0b0002ff\ncd000300\nef000400\n12000000\n"},
    {"BytesAddressed",
     {"v3.0 hex bytes addressed big-endian\n0: 0a0b 0xcc\n4: dd  ee\n", "v3.0 hex bytes\n\n1 : 01\r2: 02#c\r",
      "v3.0 hex bytes addressed little-endian\r\n0x0:\t0102\t\t03ff\r\n", "v3.0 hex bytes addressed\n3: 09\n"},
     "v2.0 raw\n0a000100\n0b010200\ncc020300\n0000ff09\ndd000000\n"},
    // Logisim-evolution cuts a line of hex words off at two blanks only from the second line
    // that holds values on, so that the first may be indented and spaced as one likes; a line
    // of hex bytes addressed is cut from the first. Without a style, a colon anywhere on the
    // first such line makes the image addressed. A line of blanks and a comment is nothing.
    {"FirstDataLineOfWordsIsNotCut",
     {"v3.0 hex words addressed\n   # a note\n  0:  12  34\n   # another\n2: 56  78\n", "v3.0 hex words\n0:  ab cd\n",
      "v3.0 hex words\n# c\n1  : 5\n2: 6  7\n", "v3.0 hex bytes addressed\n0: 0102  0304\n"},
     "v2.0 raw\n12ab0001\n34cd0502\n56000600\n"},
    // A word of hex bytes that is only 0x lists no cell, and so no zeros before one, nor an
    // address that a later line could go back over, as Logisim-evolution reads it.
    {"BytesAddressedZeroXAlone",
     {"v3.0 hex bytes addressed\n1: 0x\n0: 01\n10: 0X\n", "v3.0 hex bytes addressed\n0: 02\n",
      "v3.0 hex bytes addressed\n1: 0x 03\n", "v3.0 hex bytes addressed\n2: 0x\n"},
     "v2.0 raw\n01020000\n00000300\n"},
    // A CR alone ends a line, and so a comment, in every form, as in Logisim.
    {"LoneCrEndsLinesAndComments",
     {"v2.0 raw\r#x\r09\r", "v3.0 hex words plain\r# c\r0a\r", "v3.0 hex words addressed\r0: 1 # c\r1: 2\r",
      "v3.0 hex bytes addressed\r0: 01#c\r1: 02"},
     "v2.0 raw\n090a0101\n00000202\n"},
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
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
        const Joined joined = join_text(GetParam().lanes, chunk);
        EXPECT_EQ(joined.read.problem.file, GetParam().file) << "reads of " << chunk;
        EXPECT_EQ(joined.read.problem.line, GetParam().line) << "reads of " << chunk;
        EXPECT_EQ(joined.read.problem.reason, GetParam().reason) << "reads of " << chunk;
    }
}

const std::string no_header =
    "the first line must be a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format, not binary or ASCII";
const std::string too_many = "more than 16777216 cells, the most a Logisim memory holds";
const std::string odd_digits = "an odd number of hex digits: two make a byte";
const std::string utf16 =
    "it is saved as UTF-16 (\"Unicode\"): save it as UTF-8 or ANSI (in Notepad: File, Save As, Encoding)";
std::string odd_blank(const std::string& name) {
    return "the header line holds " + name +
           ", which Logisim-evolution takes for a blank there: save the header with spaces alone between its words";
}
const std::string indented = "an addressed line may not start with two blanks: Logisim-evolution skips such a line";

std::string no_colon(const std::string& address) {
    return "no \":\" after the address \"" + address +
           "\": Logisim-evolution would take the words after it for its values";
}

std::string no_blank(const std::string& address) {
    return "no blank after the \":\" of the address \"" + address +
           "\": Logisim-evolution needs one before the first value";
}

std::string goes_back(const std::string& address) {
    return "address \"" + address + "\" goes back over cells already listed: Logisim-evolution would write over them";
}

const ProblemCase problem_cases[] = {
    {"EmptyFile", with_lane(0, ""), "data1.hex", 1, no_header},
    {"BlankLinesOnly", with_lane(1, "\n \t\r\n\r"), "data2.hex", 4, no_header},
    {"VersionInCapitals", with_lane(2, "V2.0 raw\n1\n"), "data3.hex", 1, no_header},
    {"CommentBeforeHeader", with_lane(3, "# mine\nv2.0 raw\n1\n"), "data4.hex", 1, no_header},
    {"BinaryImage", with_lane(0, std::string("\0\x01\xff\n", 4)), "data1.hex", 1, no_header},
    {"VersionOnly", with_lane(1, "v2.0\n1\n"), "data2.hex", 1, "the header needs \"hex\" or \"raw\""},
    {"HexWithoutSize", with_lane(2, "\n\n v3.0 hex addressed\n"), "data3.hex", 3,
     "a \"hex\" header needs \"words\" or \"bytes\""},
    {"UnknownHeaderWord", with_lane(3, "v3.0 hex words adressed\n"), "data4.hex", 1,
     "unknown header word \"adressed\""},
    // Text in another encoding, as Windows editors save it.
    {"Utf8ByteOrderMark", with_lane(1, "\xef\xbb\xbfv2.0 raw\n1\n"), "data2.hex", 1,
     "the file starts with a UTF-8 byte order mark, which Logisim does not take for part of a header: save it as "
     "UTF-8 without a byte order mark, or as ANSI"},
    {"Utf16",
     with_lane(2, std::string("\xff\xfev\0"
                              "2\0.\0"
                              "0\0 \0r\0a\0w\0\n\0",
                              20)),
     "data3.hex", 0, utf16},
    // A vertical tab, a form feed or a NUL on the header line, which Logisim-evolution trims or
    // takes for a blank, is named.
    {"VerticalTabAfterHeader", with_lane(0, "v2.0 raw\v\n01\n"), "data1.hex", 1, odd_blank("a vertical tab (\\x0b)")},
    {"NulBeforeHeader", with_lane(1, std::string("\0v2.0 raw\n01\n", 13)), "data2.hex", 1,
     odd_blank("a NUL byte (\\x00)")},
    {"FormFeedBetweenTags", with_lane(2, "\n v3.0 hex words\faddressed\n0: 01\n"), "data3.hex", 2,
     odd_blank("a form feed (\\x0c)")},
    {"NulInBinary", with_lane(3, std::string("\0\0\x01binary\n", 10)), "data4.hex", 1, no_header},
    // Bytes FF FE before text of one-byte characters are no UTF-16 mark but a header gone wrong.
    {"MarkBeforeOneByteText", with_lane(0, "\xff\xfev2.0 raw\n1\n"), "data1.hex", 1, no_header},
    {"Utf16BigEndianWithoutMark",
     with_lane(3, std::string("\0v\0"
                              "2\0.\0"
                              "0\0 \0r\0a\0w\0\n",
                              18)),
     "data4.hex", 0, utf16},
    // A first line that is no header is not read to its end, however long.
    {"LongFirstWord", with_lane(1, std::string(100000, 'v') + " raw\n"), "data2.hex", 1, no_header},
    {"LongTag", with_lane(2, "v2.0 " + std::string(100000, 'r') + "\n"), "data3.hex", 1,
     "unknown header word \"" + std::string(24, 'r') + "...\""},
    {"LongHeaderLine", with_lane(3, "v2.0" + std::string(5000, ' ') + "raw\n1\n"), "data4.hex", 1,
     "the first line is too long for a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format"},
    {"CommentInHeader", with_lane(0, "v2.0 raw # mine\n"), "data1.hex", 1, "unknown header word \"#\""},
    {"RepeatedHeaderWord", with_lane(1, "v3.0 hex words HEX\n"), "data2.hex", 1, "header word \"HEX\" given twice"},
    {"ConflictingStyles", with_lane(2, "v3.0 hex words plain Addressed\n"), "data3.hex", 1,
     "header words \"plain\" and \"addressed\" conflict"},
    {"ConflictingRadixes", with_lane(3, "v2.0 raw hex\n"), "data4.hex", 1, "header words \"raw\" and \"hex\" conflict"},
    {"NotHex", with_lane(1, "v2.0 raw\nab\n\nzz\n"), "data2.hex", 4, "\"zz\" is not a hex value"},
    {"HexPrefix", with_lane(0, "v2.0 raw\n0x10\n"), "data1.hex", 2, "\"0x10\" is not a hex value"},
    {"Negative", with_lane(0, "v2.0 raw\n-1\n"), "data1.hex", 2,
     "\"-1\" is not a hex value: Logisim would read it as ff"},
    {"Positive", with_lane(0, "v2.0 raw\n+5\n"), "data1.hex", 2,
     "\"+5\" is not a hex value: Logisim would read it as 05"},
    {"SignAlone", with_lane(1, "v2.0 raw\n- 1\n"), "data2.hex", 2, "\"-\" is not a hex value"},
    {"VerticalTabInAValue", with_lane(2, "v2.0 raw\n1\v2\n"), "data3.hex", 2,
     "\"1\\x0b2\" is not a hex value: Logisim would take its vertical tab or form feed for a blank"},
    {"FormFeedInAWordsValue", with_lane(3, "v3.0 hex words plain\n1\f\n"), "data4.hex", 2,
     "\"1\\x0c\" is not a hex value: Logisim would take its vertical tab or form feed for a blank"},
    {"LineCountsCrLfAndComments", with_lane(2, "v2.0 raw\r\n1 # c\r\n2\r\n100\r\n"), "data3.hex", 4,
     "\"100\" does not fit in a byte: Logisim would keep only 00"},
    {"LongValueShownShort", with_lane(3, "v2.0 raw\n" + std::string(40, '1') + "\n"), "data4.hex", 2,
     "\"" + std::string(24, '1') + "...\" does not fit in a byte: Logisim would keep only 11"},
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
    {"LineCountsLoneCrAndCrLf", with_lane(2, "v2.0 raw\r1\r2\r\n3\rzz\n"), "data3.hex", 5, "\"zz\" is not a hex value"},
    {"RunInWords", with_lane(0, "v3.0 hex words plain\n3*ab\n"), "data1.hex", 2, "\"3*ab\" is not a hex value"},
    {"PrefixAlone", with_lane(1, "v3.0 hex words plain\n1 0x\n"), "data2.hex", 2, "\"0x\" is not a hex value"},
    {"PrefixTwice", with_lane(2, "v3.0 hex words addressed\n0: 0x0x1\n"), "data3.hex", 2,
     "\"0x0x1\" is not a hex value"},
    {"WordValueTooLarge", with_lane(3, "v3.0 hex words plain\n# c\n0x100\n"), "data4.hex", 3,
     "\"0x100\" does not fit in a byte: Logisim would keep only 00"},
    {"AddressNotHex", with_lane(0, "v3.0 hex words addressed\nzz: 1\n"), "data1.hex", 2, "\"zz\" is not a hex address"},
    {"NoColon", with_lane(1, "v3.0 hex words addressed\n0: 1\n10 11\n"), "data2.hex", 3, no_colon("10")},
    // An address as narrow as the one before it, which is the next cell's but for its first digit.
    {"AddressOnlyEndingInTheNextCells",
     with_lane(0, "v3.0 hex words addressed\n0: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\nf: 10\n0: 11\n# more\n"),
     "data1.hex", 4, goes_back("0")},
    // After a line as the writer writes it, sixteen values, as many as such a line has, but on
    // two lines.
    {"LineOfValuesWithoutAddress",
     with_lane(2,
               "v3.0 hex words addressed\n0: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
               "10: 11 12 13 14 15 16 17 18\n19 1a 1b 1c 1d 1e 1f 20\n20: 21\n"),
     "data3.hex", 4, no_colon("19")},
    {"ColonAfterTwoBlanks", with_lane(2, "v3.0 hex bytes addressed\n10  : 01\n"), "data3.hex", 2, no_colon("10")},
    {"NoAddress", with_lane(3, "v3.0 hex words addressed\n : 1\n"), "data4.hex", 2, "no address before the \":\""},
    {"AddressGoesBack", with_lane(0, "v3.0 hex words addressed\n0: 1 2 3\n2: 4\n"), "data1.hex", 3, goes_back("2")},
    {"AddressPastTheLargestMemory", with_lane(1, "v3.0 hex words addressed\n1000000:\n"), "data2.hex", 2, too_many},
    {"AddressOfManyDigits", with_lane(0, "v3.0 hex words addressed\n0: 1 2 3\n10000000000000003: 4\n"), "data1.hex", 3,
     too_many},
    {"NextAddressPastTheLargestMemory", with_lane(1, "v3.0 hex words addressed\nffffff: 1\n1000000:\n"), "data2.hex", 3,
     too_many},
    {"BytesPastTheLargestMemory", with_lane(2, "v3.0 hex bytes addressed\nfffffe: 010203\n"), "data3.hex", 2, too_many},
    {"ColonInAValue", with_lane(3, "v3.0 hex words addressed\n0: 1:\n"), "data4.hex", 2, "\"1:\" is not a hex value"},
    // Without a style, a colon anywhere on the first line of values makes the image addressed.
    {"ColonNotAfterTheFirstWord", with_lane(0, "v3.0 hex words\nab cd: 1\n"), "data1.hex", 2, no_colon("ab")},
    {"ColonInATextColumn", with_lane(1, "v3.0 hex bytes\n01 02  |a:b|\n"), "data2.hex", 2, no_colon("01")},
    // Logisim-evolution cuts an addressed line off at its first two blanks, before anything else:
    // a line that starts with them is skipped whole, which a user would not mean.
    {"IndentedAddressedLine", with_lane(2, "v3.0 hex words addressed\n0: 1\n  10: 12\n"), "data3.hex", 3, indented},
    {"IndentedAfterATab", with_lane(3, "v3.0 hex words\n0: 1\n\t  10: 12\n"), "data4.hex", 3, indented},
    {"IndentedFirstLineOfBytes", with_lane(0, "v3.0 hex bytes addressed\n  10: 0102\n"), "data1.hex", 2, indented},
    // So too where the first line's colon is what makes the bytes addressed, and where that line is
    // longer than a block.
    {"IndentedFirstLineOfBytesWithoutAStyle", with_lane(1, "v3.0 hex bytes\n\n  1: 05\n"), "data2.hex", 3, indented},
    {"IndentedAfterATabWithoutAStyle", with_lane(2, "v3.0 hex bytes\n \t  1: 05\n"), "data3.hex", 2, indented},
    {"IndentedLongFirstLineWithoutAStyle", with_lane(3, "v3.0 hex bytes\n  " + std::string(70000, '0') + "1: 05\n"),
     "data4.hex", 2, indented},
    // Logisim-evolution takes "0:1" for an address, and refuses it.
    {"ValueRightAfterTheColon", with_lane(1, "v3.0 hex words addressed\n0:1\n"), "data2.hex", 2, no_blank("0")},
    {"ValueRightAfterALoneColon", with_lane(2, "v3.0 hex words addressed\n0: 1\n10 :12\n"), "data3.hex", 3,
     no_blank("10")},
    {"BytesRightAfterTheColon", with_lane(3, "v3.0 hex bytes\n# c\n0:0102\n"), "data4.hex", 3, no_blank("0")},
    {"OddDigitsInPlainBytes", with_lane(1, "v3.0 hex bytes plain\n0a0b\n0c0\n\n# end\n"), "data2.hex", 3, odd_digits},
    {"OddWordInAddressedBytes", with_lane(2, "v3.0 hex bytes addressed\n0: 0a0 0b\n"), "data3.hex", 2, odd_digits},
    {"NotAHexDigit", with_lane(3, "v3.0 hex bytes plain\n0a\n0g\n"), "data4.hex", 3, "\"g\" is not a hex digit"},
    {"PrefixInsideABytesWord", with_lane(0, "v3.0 hex bytes plain\n0a0x0b\n"), "data1.hex", 2,
     "\"x\" is not a hex digit"},
    {"FirstBadLaneIsReported",
     {"v2.0 raw\n1\n", "v2.0 raw\nx\n", "v2.0 raw\n1\n", "bad\n"},
     "data2.hex",
     2,
     "\"x\" is not a hex value"},
};

INSTANTIATE_TEST_SUITE_P(Join, Problems, testing::ValuesIn(problem_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Join, TakesAsManyCellsAsTheLargestMemoryHolds) {
    for (const char* image : {"v2.0 raw\n16777215*1 2\n", "v3.0 hex words addressed\nffffff: 2\n",
                              "v3.0 hex bytes addressed\nfffffe: 0102\n"}) {
        TextInput full(image), empty[3] = {TextInput("v2.0 raw\n"), TextInput("v2.0 raw\n"), TextInput("v2.0 raw\n")};
        const lane_join::Read read = lane_join::read_lanes({&full, &empty[0], &empty[1], &empty[2]});
        EXPECT_FALSE(read.problem) << image << ": " << read.problem.reason;
        EXPECT_EQ(read.cells, forms::max_cells) << image;
    }
}

using logisim_evolution::Layout;

// The words that `cells` make, lane 1 the most significant byte, after the header; as many
// as the longest lane lists.
std::string words_of(const std::array<std::vector<unsigned char>, 4>& cells, std::size_t listed) {
    std::string words = "v2.0 raw\n";
    char word[16];
    for (std::size_t n = 0; n < listed; ++n) {
        const auto at = [&](int k) { return n < cells[k].size() ? cells[k][n] : 0u; };
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x\n", at(0), at(1), at(2), at(3));
        words += word;
    }
    return words;
}

// A memory of `size` cells: random bytes and runs of equal ones, then zeros to the end.
std::vector<unsigned char> memory_of(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> cells(size, 0);
    for (std::size_t n = 0, used = size - size / 4; n < used;) {
        const std::size_t run = random() % 4 == 0 ? 1 + random() % 10 : 1;
        const auto value = static_cast<unsigned char>(random());
        for (const std::size_t end = std::min(used, n + run); n < end; ++n) cells[n] = value;
    }
    return cells;
}

// Memories as Logisim-evolution's writer saves them, a layout for each lane.
struct LayoutCase {
    const char* name;
    std::size_t cells;
    std::array<Layout, 4> layouts;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class WriterLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(WriterLayouts, JoinIntoTheWordsOfTheCells) {
    std::array<std::vector<unsigned char>, 4> cells;
    Lanes lanes;
    std::size_t listed = 0;
    for (int k = 0; k < 4; ++k) {
        cells[k] = memory_of(GetParam().cells, static_cast<unsigned>(GetParam().cells) * 4 + static_cast<unsigned>(k));
        lanes[k] = logisim_evolution::image_of(cells[k], GetParam().layouts[k]);
        listed = std::max(listed, logisim_evolution::listed_cells(cells[k], GetParam().layouts[k]));
    }
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
        const Joined joined = join_text(lanes, chunk);
        EXPECT_FALSE(joined.read.problem) << joined.read.problem.reason;
        EXPECT_FALSE(joined.problem) << joined.problem.reason;
        EXPECT_EQ(joined.words, words_of(cells, listed)) << "reads of " << chunk;
    }
}

// All four lanes in each layout, in a memory of 1024 cells; then memories of other sizes,
// each lane in another layout.
std::vector<LayoutCase> layout_cases() {
    std::vector<LayoutCase> cases;
    for (const auto& [layout, name, header] : logisim_evolution::layouts) {
        cases.push_back({name, 1024, {layout, layout, layout, layout}});
    }
    cases.insert(
        cases.end(),
        {{"OneCell", 1, {Layout::words_addressed, Layout::bytes_addressed_big, Layout::words_plain, Layout::raw}},
         {"PartLines",
          40,
          {Layout::words_addressed, Layout::bytes_addressed_little, Layout::words_plain, Layout::bytes_plain_big}},
         {"LargerThanABlock",
          65536,
          {Layout::bytes_addressed_big, Layout::raw, Layout::words_addressed, Layout::bytes_plain_little}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Join, WriterLayouts, testing::ValuesIn(layout_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// lane_join keeps each lane's cells in chunks: lanes that end a cell before a chunk's end, at
// it, a cell past it and further on, in every lane's place, give each word the cells its lanes
// list and 0 past a lane's end.
TEST(Join, JoinsLanesThatEndAtAnyCell) {
    const std::size_t chunk = forms::LaneCells::chunk_cells;
    const std::array<std::size_t, 4> lengths = {chunk - 1, chunk, chunk + 1, 2 * chunk + 5};
    const std::array<Layout, 4> layouts = {Layout::raw, Layout::words_addressed, Layout::bytes_plain_big,
                                           Layout::words_plain};
    for (std::size_t turn = 0; turn < 4; ++turn) {
        std::array<std::vector<unsigned char>, 4> cells;
        Lanes lanes;
        std::size_t longest = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            cells[k] = memory_of(lengths[(k + turn) % 4], static_cast<unsigned>(k + 4 * turn));
            cells[k].back() = 0x5a;  // so that a raw image lists every cell
            lanes[k] = logisim_evolution::image_of(cells[k], layouts[k]);
            longest = std::max(longest, cells[k].size());
        }
        const Joined joined = join_text(lanes);
        EXPECT_FALSE(joined.read.problem) << joined.read.problem.reason;
        EXPECT_EQ(joined.words, words_of(cells, longest)) << "turn " << turn;
    }
}

// The style of a hex image without one is seen past the block a comment fills, and a first
// line longer than a block is read whole.
TEST(Join, TellsTheStyleBeyondTheFirstBlock) {
    const std::string long_comment = "# " + std::string(40000, 'c') + "\n";
    std::string digits, expected = "v2.0 raw\n";
    for (int n = 0; n < 20000; ++n) {
        digits += logisim_evolution::hex(static_cast<unsigned>(n % 256), 2);
        expected += logisim_evolution::hex(static_cast<unsigned>(n % 256), 2) + (n == 0 ? "000201\n" : "000000\n");
    }
    const Joined joined =
        join_text({"v3.0 hex bytes\n" + digits + "\n", "v3.0 hex words\n", "v3.0 hex words\n" + long_comment + "0: 2\n",
                   "v3.0 hex bytes\n" + long_comment + "01\n"});
    EXPECT_FALSE(joined.read.problem) << joined.read.problem.reason;
    EXPECT_EQ(joined.words, expected);
}

// A hex image without a style is addressed when the first word of its first line of values
// is followed by a colon, however long that word is: longer than a block, it is read to its
// end and the image read again.
TEST(Join, TellsTheStyleFromAFirstWordOfAnyLength) {
    for (const std::size_t zeros : {std::size_t{100}, std::size_t{16384}, std::size_t{70000}}) {
        const std::string address = std::string(zeros, '0') + "10";
        const Joined joined =
            join_text({"v3.0 hex words\n# first\n" + address + ": ab\n", "v3.0 hex bytes\n" + address + " : 01cd\n",
                       "v3.0 hex words\n", "v3.0 hex words\n" + std::string(zeros, '0') + "7\n"});
        EXPECT_FALSE(joined.read.problem) << zeros << ": " << joined.read.problem.reason;
        std::string expected = "v2.0 raw\n00000007\n";
        for (int n = 1; n < 16; ++n) expected += "00000000\n";
        expected += "ab010000\n00cd0000\n";
        EXPECT_EQ(joined.words, expected) << zeros << " leading zeros";
    }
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
        EXPECT_FALSE(joined.read.problem) << joined.read.problem.reason;
        EXPECT_FALSE(joined.problem) << joined.problem.reason;
        EXPECT_EQ(joined.words, expected) << "shifted by " << shift;
    }
}

TEST(Join, FindsTheLineOfAProblemPastTheFirstBlock) {
    std::string lane = "v2.0 raw\n";
    for (int n = 0; n < 40000; ++n) lane += "12\n";
    lane += "1 2 zz\n";
    const Joined joined = join_text(with_lane(2, lane));
    EXPECT_EQ(joined.read.problem.file, "data3.hex");
    EXPECT_EQ(joined.read.problem.line, 40002u);
    EXPECT_EQ(joined.read.problem.reason, "\"zz\" is not a hex value");
}

// A lane that cannot be read is the problem, named with the system's reason, wherever the
// read fails: in its header, amid its values, or as it would end.
TEST(Join, ReportsALaneThatCannotBeReadWithItsReason) {
    for (const std::string before : {"", "v2.0", "v2.0 raw\n1 2", "v2.0 raw\n1 2\n"}) {
        TextInput good[3] = {TextInput("v2.0 raw\n1\n"), TextInput("v2.0 raw\n1\n"), TextInput("v2.0 raw\n1\n")};
        TextInput bad(before, SIZE_MAX, "Is a directory");
        const lane_join::Read read = lane_join::read_lanes({&good[0], &good[1], &bad, &good[2]});
        EXPECT_EQ(read.problem.file, "data3.hex") << before;
        EXPECT_EQ(read.problem.line, 0u) << before;
        EXPECT_EQ(read.problem.reason, "Is a directory") << before;
    }
}

// A failure to write the words is the output's problem, with its reason, however far the
// words got.
TEST(Join, ReportsAFailedWriteWithItsReason) {
    const std::string lane = "v2.0 raw\n5000*12\n";
    for (const std::size_t room : {std::size_t{0}, std::size_t{9}, std::size_t{20000}}) {
        TextInput in[4] = {TextInput(lane), TextInput(lane), TextInput(lane), TextInput(lane)};
        TextOutput words(room, "Broken pipe");
        const lane_join::Lanes lanes = {&in[0], &in[1], &in[2], &in[3]};
        const io::Problem problem = lane_join::write_words(lane_join::read_lanes(lanes), words, "standard output");
        EXPECT_EQ(problem.file, "standard output") << room;
        EXPECT_EQ(problem.line, 0u) << room;
        EXPECT_EQ(problem.reason, "Broken pipe") << room;
    }
}

// A value in a message is quoted as text that cannot break the message's line.
TEST(Join, QuotesBadValuesWithControlBytesEscaped) {
    const Joined joined = join_text(with_lane(0, std::string("v2.0 raw\n\0\x1b\"\\\xff\n", 15)));
    EXPECT_EQ(joined.read.problem.reason, "\"\\x00\\x1b\\\"\\\\\\xff\" is not a hex value");
}

// Values of two digits the way the writers lay them out: 32 of them, 16 a line, in 96 bytes.
std::string two_digit_values() {
    std::string text;
    for (unsigned n = 0; n < 32; ++n) {
        text += logisim_evolution::hex((n * 37 + 5) % 256, 2);
        text += n % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

struct Taken {
    bool took = false;
    std::array<std::uint8_t, 32> values{};
    unsigned line_ends = 0;
    bool operator==(const Taken& other) const {
        return took == other.took && (!took || (values == other.values && line_ends == other.line_ends));
    }
};

template <bool addressed>
std::array<Taken, 2> take(const std::string& text, forms::Path path) {
    std::array<Taken, 2> taken;
    taken[0].took = forms::sixteen_values<addressed>(text.data(), taken[0].values.data(), taken[0].line_ends, path);
    taken[1].took = forms::thirty_two_values<addressed>(text.data(), text.data() + 48, taken[1].values.data(),
                                                        taken[1].line_ends, path);
    return taken;
}

// The vector forms of the shapes take what the portable forms take, value for value: the
// writers' lines, and those with any one byte changed to a character at an edge of a hex
// digit's ranges, a separator or a byte above ASCII.
template <bool addressed>
void expect_vectors_take_what_portable_takes() {
    const std::string values = two_digit_values();
    const std::array<Taken, 2> whole = take<addressed>(values, forms::Path::vectors);
    EXPECT_TRUE(whole[0].took && whole[1].took) << "addressed " << addressed;
    EXPECT_EQ(whole[1].values[0], 5);
    EXPECT_EQ(whole[1].values[31], (31 * 37 + 5) % 256);
    EXPECT_EQ(whole[1].line_ends, 2u);
    const std::string edges = std::string("09afAFg/:@`G \n\r\t\v", 18) + '\0' + '\x80' + '\xff';
    for (std::size_t at = 0; at < values.size(); ++at) {
        for (const char c : edges) {
            std::string text = values;
            text[at] = c;
            const auto vectors = take<addressed>(text, forms::Path::vectors);
            const auto portable = take<addressed>(text, forms::Path::portable);
            EXPECT_TRUE(vectors == portable) << "addressed " << addressed << ", byte " << at << " made " << int(c);
        }
    }
}

TEST(Vectors, TakeTheValuesThatThePortableFormsTake) {
    expect_vectors_take_what_portable_takes<false>();
    expect_vectors_take_what_portable_takes<true>();
}

// Words of every byte in every lane, from any first word to any last, as the portable form
// writes them; the bytes between the words are left alone.
TEST(Vectors, FormatTheWordsThatThePortableFormFormats) {
    std::array<std::vector<std::uint8_t>, 4> cells;
    for (std::size_t k = 0; k < 4; ++k) {
        for (unsigned n = 0; n < 256; ++n) cells[k].push_back(static_cast<std::uint8_t>(n * (2 * k + 1) + k));
    }
    const std::array<const std::uint8_t*, 4> lanes = {cells[0].data(), cells[1].data(), cells[2].data(),
                                                      cells[3].data()};
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 256}, {3, 40}, {17, 17}, {0, 15}}) {
        std::string vectors(256 * 9, '|'), portable = vectors;
        forms::format_words(lanes, from, to, &vectors[0], 9, forms::Path::vectors);
        forms::format_words(lanes, from, to, &portable[0], 9, forms::Path::portable);
        EXPECT_EQ(vectors, portable) << from << " to " << to;
        if (to == from) continue;
        std::string first;
        for (std::size_t k = 0; k < 4; ++k) first += logisim_evolution::hex(cells[k][from], 2);
        EXPECT_EQ(portable.substr(from * 9, 9), first + "|");
    }
}

}  // namespace
