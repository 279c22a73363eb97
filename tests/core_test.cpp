#include "split/split.h"
#include "split/tool_outputs.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lane_split::Split;
using word_images::lanes_of;
using word_images::numbered;
using word_images::TextInput;

std::string numbered_words(int count) { return word_images::image_of(numbered(count)); }

// For the tests to which the size of the reads does not matter. The input needs a name because
// split() reads from an object that it changes as it goes.
Split split_text(const std::string& input) {
    TextInput in(input);
    return lane_split::split(in);
}

// The lanes are spelled out here rather than built by lanes_of(), so that a mistake in that
// helper, on which the tables below rely, cannot hide the same mistake in split().
TEST(Split, SendsEachByteOfAWordToItsLane) {
    const Split split = split_text("v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(split.lanes[0], "v2.0 raw\nDE\n");
    EXPECT_EQ(split.lanes[1], "v2.0 raw\nAD\n");
    EXPECT_EQ(split.lanes[2], "v2.0 raw\nBE\n");
    EXPECT_EQ(split.lanes[3], "v2.0 raw\nEF\n");
    EXPECT_EQ(split.words, 1);
}

// An empty `words` expects lanes that hold their header alone. The input is a std::string because
// one case has NUL bytes in it.
struct WordCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages;
// without it, it would dump the bytes of the struct. The other case types have one for the same
// reason.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class Words : public testing::TestWithParam<WordCase> {};

TEST_P(Words, AreCopiedToTheLanes) {
    // Read a few bytes at a time too, so that reads end inside words and line ends; and by the
    // reference readers alone, which the fast path must agree with.
    for (const lane_split::Path path : {lane_split::Path::fast, lane_split::Path::reference}) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{3}}) {
            TextInput in(GetParam().input, chunk);
            const Split split = lane_split::split(in, lane_split::default_section, path);
            EXPECT_EQ(split.lanes, lanes_of(GetParam().words)) << "reads of " << chunk;
            EXPECT_EQ(split.words, static_cast<int>(GetParam().words.size()));
            EXPECT_FALSE(split.problem) << split.problem.reason;
            EXPECT_FALSE(split.unsplit) << split.unsplit.reason;
        }
    }
}

const WordCase word_cases[] = {
    {"HeaderOnly", "v2.0 raw\n", {}},
    {"HeaderWithoutNewline", "v2.0 raw", {}},
    {"LastLineWithoutNewline", "h\n01234567\n89abcdef", {"01234567", "89abcdef"}},
    {"CaseKeptAndCommentIgnored", "h\ndeadbeef  # start\n", {"deadbeef"}},
    {"LongLineIsOneWord",
     "h\n01234567 ; a comment that goes on past all that the splitter looks ahead at, and on\n11223344\n",
     {"01234567", "11223344"}},
    {"LongHeaderIsSkippedWhole",
     "a header that goes on past all that the splitter looks ahead at, and on\nCAFEF00D\n",
     {"CAFEF00D"}},
    {"FirstLineIsAlwaysTheHeader", "11111111\n22222222\n", {"22222222"}},
    {"CrLfLikeLf", "h\r\nDEADBEEF\r\n0000000A\r\n", {"DEADBEEF", "0000000A"}},
    {"BlankLinesSkipped", "h\n\n \t\r\n11111111\n\r\n22222222\n   \n", {"11111111", "22222222"}},
    {"LongBlankLineSkipped", "h\n" + std::string(40, ' ') + "\n11111111\n", {"11111111"}},
    {"CommentRightAfterTheWord", "h\nDEADBEEF#comment\n", {"DEADBEEF"}},
    {"CarriageReturnRightAfterTheWord", "h\nDEADBEEF\r; more\n", {"DEADBEEF"}},
    {"ExactlyTheLimit", numbered_words(1021), numbered(1021)},
    {"ExactlyTheLimitCrLf", word_images::image_of(numbered(1021), "\r\n"), numbered(1021)},
    {"LastWordWithoutALineEnd", "v2.0 raw\r\n3c081001\r\n8d090000", {"3c081001", "8d090000"}},
    {"UpperCaseWords", "v2.0 raw\nDEADBEEF\nCAFEF00D\n", {"DEADBEEF", "CAFEF00D"}},
    // The header is skipped whatever it holds, the marks of other tools' forms among it, where the
    // next line starts with a word; a word of 0 before a comment is no dump's offset.
    {"HeaderLikeAMif", "Depth = 5 words\n3c081001\n", {"3c081001"}},
    {"HeaderLikeVhdl", "Package for the MIPS ISA lab\n3c081001\n", {"3c081001"}},
    {"HeaderWithEscapes", "v2.0 raw \\0\\0\\0\\0\n3c081001\n", {"3c081001"}},
    {"HeaderLikeAnSRecord", "S0123456789\n3c081001\n", {"3c081001"}},
    {"HeaderLikeADump", "00000000  3c header\n3c081001\n", {"3c081001"}},
    {"NopBeforeAComment", "v2.0 raw\n00000000    nop\n3c081001    lui $t0, 0x1001\n", {"00000000", "3c081001"}},
    {"NulInAComment", std::string("v2.0 raw\n3c081001 # a\0b\n", 23), {"3c081001"}},
    // A carriage return alone is no line end of one word a line: the header runs to the line feed.
    // But where a line is other than a word alone (here the last, without a line end), a "v2.0
    // raw" image may be a memory that the simulator saved, for which it is one: then it is read so.
    {"CarriageReturnAloneInTheHeader", "v2.0 raw\r3c081001 8d090000\n21290001\n", {"21290001"}},
    {"CarriageReturnAloneInASavedMemorysHeader",
     "v2.0 raw\r3c081001 8d090000\n21290001",
     {"3c081001", "8d090000", "21290001"}},
    {"BlankLinesAfterTheLimit", numbered_words(1021) + "\n \r\n", numbered(1021)},
};

// The lambda names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and no name twice in a suite.
INSTANTIATE_TEST_SUITE_P(Split, Words, testing::ValuesIn(word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The name is a std::string, unlike in the other tables here, because refusal_cases() puts some
// names together at run time and a pointer to them would not outlive the loop.
struct RefusalCase {
    std::string name;
    std::string input;
    std::uint64_t line;
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AreAProblemOfTheirLine) {
    const Split split = split_text(GetParam().input);
    EXPECT_EQ(split.problem.file, "data.hex");
    EXPECT_EQ(split.problem.line, GetParam().line);
    EXPECT_EQ(split.problem.reason, GetParam().reason);
}

// The way out of od's words (its command is run as written by ways_out.sh).
std::string starts_with(const std::string& what) {
    return "the line starts with " + what +
           ", where a word starts, which Logisim would take for a separator: write each word from the line's first "
           "column; od puts a blank before each word, and its words alone come, from the binary renamed to "
           "program.bin, with " +
           std::string(lane_split::od_words) + ", as the README tells under \"Words in another format\"";
}

// A word with a character that is no hex digit: Logisim would not load its lanes.
std::string not_hex(const std::string& word, const std::string& c) {
    return "\"" + word + "\" holds \"" + c + "\", which is not a hex digit: Logisim would not load its lane images";
}

std::string prefixed(const std::string& word, const std::string& prefix) {
    return "\"" + word + "\" starts with \"" + prefix +
           "\": a word is its eight hex digits alone, and this one has six after it";
}

// The length counts blanks but not the line end: "12 \n" has 3 characters, and "1234567\r\n" has
// 7.
std::string too_short(int length) { return "a word needs eight characters, this line has " + std::to_string(length); }

std::vector<RefusalCase> refusal_cases() {
    std::vector<RefusalCase> cases = {
        {"ThreeCharacters", "h\n11111111\n123\n22222222\n", 3, too_short(3)},
        {"SevenBeforeCrLf", "h\n1234567\r\n", 2, too_short(7)},
        {"SevenAtTheEnd", "h\n1234567", 2, too_short(7)},
        {"LineNumberCountsBlankLines", "h\n\n\n12\n", 4, too_short(2)},
        {"BlanksAfterDigits", "h\n12 \n", 2, too_short(3)},
        {"IndentedWord", "h\n  DEADBEEF\n", 2, starts_with("a blank")},
        // Nothing at all, not even a header: a crashed editor's file, not one to clear the lanes.
        {"Empty", "", 0, lane_split::empty_word_image},
        {"OnlyAByteOrderMark", "\xef\xbb\xbf", 0, lane_split::empty_word_image},
        {"AfterManyWords", numbered_words(1000) + "1x#45678\n", 1002,
         "\"1x#45678\" is not a word: a \"#\" in it would shift its lane in the simulator"},
        // Lanes that Logisim would not load are never written.
        {"NotAHexDigit", "h\n3c081001\n3c08g001\n3c08h001\n", 3, not_hex("3c08g001", "g")},
        {"Symbols", "h\nXYZ!@$%&\n", 2, not_hex("XYZ!@$%&", "X")},
        {"AnAtSign", "h\n@0000000\n", 2, not_hex("@0000000", "@")},
        {"AnSRecordInTheWords", "h\n3c081001\nS1130000\n", 3, not_hex("S1130000", "S")},
        {"AnEscape", "h\n\\x3c\\x08\\n", 2, not_hex("\\\\x3c\\\\x08", "\\\\")},
        {"PrefixOfSixDigits", "v2.0 raw\n0x3c0810\n", 2, prefixed("0x3c0810", "0x")},
        {"UpperCasePrefix", "h\n3c081001\n0X8d0900\n", 3, prefixed("0X8d0900", "0X")},
        // Not text: a NUL byte anywhere in what is kept of the start, or no line end in its first
        // kilobytes.
        {"NulInAWord", std::string("v2.0 raw\n3c08\0\0001\n", 18), 0, lane_split::binary_refusal},
        {"NulAfterManyWords", numbered_words(1000) + std::string("\0", 1), 0, lane_split::binary_refusal},
        {"NoLineEnd", std::string(4096, '7'), 0, lane_split::binary_refusal},
    };
    // Each character that the simulator takes for a separator or a comment, in each place of
    // the word; the line goes on after the word, so that a carriage return in the last place
    // is not a line end.
    const struct {
        const char* name;
        char c;
        const char* shown;
        const char* what;
    } shifting[] = {{"Blank", ' ', " ", "a blank"},
                    {"Tab", '\t', "\\x09", "a tab"},
                    {"VerticalTab", '\v', "\\x0b", "a vertical tab"},
                    {"FormFeed", '\f', "\\x0c", "a form feed"},
                    {"CarriageReturn", '\r', "\\x0d", "a carriage return"},
                    {"Hash", '#', "#", "a \"#\""}};
    for (const auto& s : shifting) {
        // A "#" that starts the line makes it a comment.
        for (std::size_t at = s.c == '#' ? 1 : 0; at < 8; ++at) {
            std::string word = "ABCDEF01", shown = word;
            word[at] = s.c;
            shown.replace(at, 1, s.shown);
            // A line that starts with a blank or a tab is told so, as od's words are.
            const bool indented = at == 0 && (s.c == ' ' || s.c == '\t');
            cases.push_back({s.name + std::string("At") + std::to_string(at + 1), "h\n11111111\n" + word + " x\n", 3,
                             indented ? starts_with(s.what)
                                      : "\"" + shown + "\" is not a word: " + s.what +
                                            " in it would shift its lane in the simulator"});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Split, Refusals, testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return info.param.name; });

// A line that holds a second word after its own, as an image saved from a 32-bit memory does,
// is warned of (once, for the first such line); only its first word is split.
struct MoreWordsCase {
    const char* name;
    std::string input;
    std::uint64_t line;  // of the warning, or 0 for none
    std::string shown;   // what the warning quotes
};

void PrintTo(const MoreWordsCase& c, std::ostream* os) { *os << c.name; }

class MoreWords : public testing::TestWithParam<MoreWordsCase> {};

TEST_P(MoreWords, AreWarnedOfOnce) {
    const Split split = split_text(GetParam().input);
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of({"3c081001", "8d090000"}));
    EXPECT_EQ(split.more_words.line, GetParam().line);
    if (GetParam().line != 0) {
        EXPECT_EQ(io::told_reason(split.more_words),
                  "warning: only the first word of a line is split, and this line holds " + GetParam().shown + " too");
    }
}

const MoreWordsCase more_words_cases[] = {
    {"EightWordsALine",
     "v2.0 raw\n3c081001 8d090000 21290001 ad090004 1000ffff 00000000 00000000 00000000\n8d090000 x\n", 2,
     "\"8d090000\""},
    // Where a line holds what is no value, the file is no memory that the simulator saved.
    {"OnlyTheFirstLineIsWarnedOf", "v2.0 raw\n3c081001\t12345678 aaaaaaaa\n8d090000 bbbbbbbb ;\n", 2, "\"12345678\""},
    {"RunOfWords", "v2.0 raw\n3c081001  4*0\n8d090000 ;\n", 2, "\"4*0\""},
    {"WordEndedByAComment", "h\n3c081001 8d090000#x\n8d090000\n", 2, "\"8d090000\""},
    {"WordAfterOtherText", "v2.0 raw\n3c081001 ; 8D090000\n8d090000\n", 2, "\"8D090000\""},
    {"TrailingComment", "v2.0 raw\n3c081001 # lw $t1, 0($t0) 8d090000 4*0\n8d090000\n", 0, ""},
    {"OtherText", "v2.0 raw\n3c081001 ; load deadbeefs 8d09000 8d0900000 x*1 4* *1 4*g\n8d090000\n", 0, ""},
    {"NoBlankAfterTheWord", "v2.0 raw\n3c081001;8d090000\n8d090000;12345678\n", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Split, MoreWords, testing::ValuesIn(more_words_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Likely mistakes: the lanes are written as ever, and each kind is warned of once, at its first
// line.
struct MistakeCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
    std::vector<std::pair<std::uint64_t, std::string>> warnings;  // line and reason, in order
};

void PrintTo(const MistakeCase& c, std::ostream* os) { *os << c.name; }

class Mistakes : public testing::TestWithParam<MistakeCase> {};

TEST_P(Mistakes, AreWarnedOfAndTheWordsSplitAsEver) {
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{5}}) {
        TextInput in(GetParam().input, chunk);
        const Split split = lane_split::split(in, lane_split::default_section,
                                              chunk == 1 ? lane_split::Path::reference : lane_split::Path::fast);
        EXPECT_FALSE(split.problem) << split.problem.reason;
        EXPECT_EQ(split.lanes, lanes_of(GetParam().words)) << "reads of " << chunk;
        std::vector<std::pair<std::uint64_t, std::string>> found;
        for (const io::Problem& warning : lane_split::warnings(split)) {
            EXPECT_EQ(warning.file, "data.hex");
            found.emplace_back(warning.line, io::told_reason(warning));
        }
        EXPECT_EQ(found, GetParam().warnings) << "reads of " << chunk;
    }
}

// Must stay above mistake_cases, which copies it: objects in one source file are initialized from
// top to bottom, and a string used before its turn is not yet built.
const std::string no_word = "warning: no word to split: the lane images hold only their header";

std::string header_word(const std::string& word) {
    return "warning: the first line, \"" + word +
           "\", is a word, but the first line is a header and is skipped: add a header line such as \"v2.0 raw\" "
           "above it";
}

// `word` is the eight digits that are split, without the ninth: for "3c0810011" it is "3c081001".
std::string ninth(const std::string& word) {
    return "warning: a ninth hex digit follows the word \"" + word +
           "\": a word is eight digits, and only those are split";
}

const MistakeCase mistake_cases[] = {
    {"HeaderOnly", "v2.0 raw\n", {}, {{0, no_word}}},
    {"BlankLinesOnly", "v2.0 raw\n\n \t\r\n", {}, {{0, no_word}}},
    {"HeaderIsAWord", "3c081001\n8d090000\n21290001\n", {"8d090000", "21290001"}, {{1, header_word("3c081001")}}},
    {"HeaderIsAWordBeforeCrLf", "3C081001\r\n8d090000\r\n", {"8d090000"}, {{1, header_word("3C081001")}}},
    {"OnlyAWordAsHeader", "3c081001", {}, {{1, header_word("3c081001")}, {0, no_word}}},
    {"NinthDigit",
     "h\n3c081001\n3c0810011\n8d0900000 \n",
     {"3c081001", "3c081001", "8d090000"},
     {{3, ninth("3c081001")}}},
    // Fifteen digits may still be a word with a typo; sixteen are two words at least.
    {"FifteenDigits", "h\n3c081001123456f\n", {"3c081001"}, {{2, ninth("3c081001")}}},
    {"AllAtOnce",
     "11111111\n0x3c081001\n3c081001 8d090000\n3c0810011\n",
     {"3c081001", "3c081001", "3c081001"},
     {{1, header_word("11111111")},
      {3, "warning: only the first word of a line is split, and this line holds \"8d090000\" too"},
      {4, ninth("3c081001")}}},
    // Not mistakes: a header that is a word among other text, a comment or blank after a word.
    {"HeaderWithAWordAndMore", "3c081001 # the first word\n8d090000 ; 1\n", {"8d090000"}, {}},
    {"ShortHeader", "3c08\n8d090000\n", {"8d090000"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Split, Mistakes, testing::ValuesIn(mistake_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What other tools write, as a student may name it data.hex (fixtures/tools/make.sh): each is
// told by its own marks and refused with a way out, and no lane is written; or, for Verilog hex
// of words, read.
std::string tool_output(const std::string& name) {
    std::ifstream file(std::string(LANE_SPLIT_TOOLS) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "no fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct ToolCase {
    const char* file;
    std::uint64_t line;
    const char* form;     // what the refusal names the file
    const char* way_out;  // what it says to do instead
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.file; }

class ToolOutputs : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolOutputs, AreRefusedWithAWayOut) {
    const Split split = split_text(tool_output(GetParam().file));
    EXPECT_EQ(split.problem.file, "data.hex");
    EXPECT_EQ(split.problem.line, GetParam().line);
    EXPECT_NE(split.problem.reason.find(GetParam().form), std::string::npos) << split.problem.reason;
    EXPECT_NE(split.problem.reason.find(GetParam().way_out), std::string::npos) << split.problem.reason;
}

const char od_way[] =
    "\"(echo 'v2.0 raw'; od -An -v -tx4 -w4 --endian=big program.bin | tr -d ' ') > data.hex\" (with --endian=little";
const char srec_way[] =
    "run the same srec_cat command with \"-o data.hex -VMem 32\" as its output, and \"-byte-swap 4\"";

const ToolCase tool_cases[] = {
    {"program.bin", 0, "binary data", od_way},
    {"srec-logisim", 0, "a \"v2.0 raw\" memory of bytes, as srec_cat -LOGisim writes it", srec_way},
    {"srec-mif", 0, "Memory Initialization File", srec_way},
    {"srec-vhdl", 0, "VHDL", srec_way},
    {"srec-ascii-hex", 1, "-Ascii_Hex", srec_way},
    {"srec-c-array", 0, "a C array", srec_way},
    {"xxd-i", 0, "a C array", od_way},
    {"srec-motorola", 1, "S-records", "\"srec_cat program.srec -motorola -o data.hex -VMem 32\""},
    {"srec-intel", 1, "Intel HEX", "\"srec_cat program.hex -intel -o data.hex -VMem 32\""},
    {"srec-vmem-8", 2, "Verilog hex of 1-byte values", "srec_cat's \"-VMem 32\""},
    {"od", 0, "a dump with offsets", od_way},
    {"od-tx4", 0, "a dump with offsets", od_way},
    {"od-tx4-under-a-header", 0, "a dump with offsets", od_way},
    {"hexdump", 0, "a dump with offsets", od_way},
    {"hexdump-C", 0, "a dump with offsets", od_way},
    {"hexdump-b", 0, "a dump with offsets", od_way},
    {"hexdump-c", 0, "a dump with offsets", od_way},
    {"hexdump-d", 0, "a dump with offsets", od_way},
    {"hexdump-o", 0, "a dump with offsets", od_way},
    {"hexdump-x", 0, "a dump with offsets", od_way},
    {"od-c", 0, "a dump with offsets", od_way},
    {"od-d", 0, "a dump with offsets", od_way},
    {"xxd", 0, "a dump with offsets", od_way},
    {"xxd-p", 1, "as \"xxd -p\" writes it", od_way},
};

INSTANTIATE_TEST_SUITE_P(Split, ToolOutputs, testing::ValuesIn(tool_cases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// srec_cat's Verilog hex of words, after its comment line, is read like objcopy's.
TEST(Split, ReadsSrecCatsVerilogWords) {
    const Split split = split_text(tool_output("srec-vmem-32"));
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of({"3c081001", "8d090000", "21290001", "ad090004", "1000ffff"}));
}

// A program's ELF file, named data.hex as it is: the words of the section asked for, each the
// number the processor reads whatever the file's byte order, as objdump shows them
// (fixtures/elf/make.sh).
struct ElfCase {
    const char* file;
    const char* section;
    const char* words;  // the fixture that lists them
};

void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.words; }

class ElfFiles : public testing::TestWithParam<ElfCase> {};

TEST_P(ElfFiles, GiveTheWordsOfTheirSection) {
    std::ifstream listed(std::string(LANE_SPLIT_ELF) + "/" + GetParam().words);
    ASSERT_TRUE(listed) << "no fixture " << GetParam().words;
    std::vector<std::string> words;
    for (std::string word; listed >> word;) words.push_back(word);
    std::ifstream file(std::string(LANE_SPLIT_ELF) + "/" + GetParam().file, std::ios::binary);
    ASSERT_TRUE(file) << "no fixture " << GetParam().file;
    TextInput in({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}, 1000);
    const Split split = lane_split::split(in, GetParam().section);
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of(words));
    EXPECT_TRUE(lane_split::warnings(split).empty());
}

const ElfCase elf_cases[] = {
    {"table-mips.elf", ".text", "table-mips.text.words"},
    {"table-mipsel.elf", ".text", "table-mipsel.text.words"},
    {"table-rv32.elf", ".text", "table-rv32.text.words"},
    {"table-mips.elf", ".data", "table-mips.data.words"},
    {"table-mipsel.elf", ".data", "table-mipsel.data.words"},
    // A .data of six bytes: its last word filled up with zeros in the file's byte order.
    {"chars-rv32.elf", ".data", "chars-rv32.data.words"},
    {"chars-rv32be.elf", ".data", "chars-rv32be.data.words"},
};

INSTANTIATE_TEST_SUITE_P(Split, ElfFiles, testing::ValuesIn(elf_cases), [](const auto& info) {
    std::string name = info.param.words;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// A word image saved as UTF-16, as Notepad saves "Unicode", is refused whole.
TEST(Split, RefusesUtf16) {
    const std::string text = "v2.0 raw\n3c081001\n";
    // The third has no mark, so it must be recognized by the zero byte that follows each
    // character.
    std::string little = "\xff\xfe", big = "\xfe\xff", unmarked;
    for (const char c : text) {
        // The braces make a string of two characters; with parentheses, the first would be taken
        // as a count.
        little += std::string{c, '\0'};
        big += std::string{'\0', c};
        unmarked += std::string{c, '\0'};
    }
    for (const std::string& input : {little, big, unmarked}) {
        const Split split = split_text(input);
        EXPECT_EQ(split.problem.file, "data.hex");
        EXPECT_EQ(split.problem.line, 0u);
        EXPECT_EQ(
            split.problem.reason,
            "it is saved as UTF-16 (\"Unicode\"): save it as UTF-8 or ANSI (in Notepad: File, Save As, Encoding)");
    }
}

// Bytes FF FE before text of one-byte characters are no UTF-16 mark: they are the start of the
// header line, which is not split.
TEST(Split, TakesAMarkBeforeOneByteTextForPartOfTheHeader) {
    // The escape \xfe ends at the "v" only because that is no hex digit; a header beginning with a
    // hex digit would need the literal split in two.
    const Split split = split_text("\xff\xfev2.0 raw\n3c081001\n");
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of({"3c081001"}));
}

struct LimitCase {
    const char* name;
    std::string after;  // what follows 1021 words
    std::uint64_t first_unsplit;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class Limit : public testing::TestWithParam<LimitCase> {};

TEST_P(Limit, KeepsTheFirstWordsAndWarnsWhereTheRestBegins) {
    const Split split = split_text(numbered_words(1021) + GetParam().after);
    EXPECT_EQ(split.lanes, lanes_of(numbered(1021)));
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.unsplit.file, "data.hex");
    EXPECT_EQ(split.unsplit.line, GetParam().first_unsplit);
    EXPECT_EQ(io::told_reason(split.unsplit),
              "warning: only the first 1021 words were split; this line and the rest were not read");
}

const LimitCase limit_cases[] = {
    {"OneWordMore", "FFFFFFFF\n", 1023},
    {"WordAfterBlankLines", "\n  \n\r\nFFFFFFFF\n", 1026},
    {"ShortLineBeyondTheLimit", "12;\n", 1023},
};

INSTANTIATE_TEST_SUITE_P(Split, Limit, testing::ValuesIn(limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The word beyond the limit ends the reading: an input that would fail after it does not.
TEST(Split, ReadsNothingAfterTheWordBeyondTheLimit) {
    // The error is due once the text has been given out, so split() would meet it if it read on to
    // the end of the input.
    TextInput in(numbered_words(1021) + "FFFFFFFF and more\n", SIZE_MAX, "Input/output error");
    const Split split = lane_split::split(in);
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.unsplit.line, 1023u);
}

struct ReadErrorCase {
    const char* name;
    std::string before;  // what the input gives before it fails
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, IsTheProblemWhateverCameBefore) {
    // Reads of 5 bytes cut the longest case into "h\n111", "11111" and "\n2222", so the failure
    // comes with half a word pending.
    TextInput in(GetParam().before, 5, "Input/output error");
    const Split split = lane_split::split(in);
    EXPECT_EQ(split.problem.file, "data.hex");
    EXPECT_EQ(split.problem.line, 0u);
    EXPECT_EQ(split.problem.reason, "Input/output error");
}

// The first case gives no bytes, yet the read error must be reported rather than the message for
// an empty word image.
const ReadErrorCase read_error_cases[] = {
    {"AtOnce", ""},
    {"InTheHeader", "v2.0"},
    {"AfterAWord", "h\n11111111\n"},
    {"InsideAWord", "h\n11111111\n2222"},  // not taken for a short line
};

INSTANTIATE_TEST_SUITE_P(Split, ReadError, testing::ValuesIn(read_error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The word image is read from its input once, whatever its form takes to decide: a saved memory
// under "v2.0 raw" is read through to be told from one word a line, and then split. One too
// large to keep is read again from its start, with the same lanes.
class CountedInput : public io::Input {
public:
    explicit CountedInput(std::string text) : input_(std::move(text), 1000) {}

    io::Read read(char* buffer, std::size_t size) override {
        io::Read got = input_.read(buffer, size);
        bytes += got.bytes;
        return got;
    }
    io::Problem rewind() override {
        ++rewinds;
        return input_.rewind();
    }

    std::size_t bytes = 0;
    int rewinds = 0;

private:
    TextInput input_;
};

struct ReadOnceCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
    bool read_again;  // too large to keep
};

void PrintTo(const ReadOnceCase& c, std::ostream* os) { *os << c.name; }

class ReadOnce : public testing::TestWithParam<ReadOnceCase> {};

TEST_P(ReadOnce, ReadsTheWordImageOnceWhereItCanBeKept) {
    CountedInput in(GetParam().input);
    const Split split = lane_split::split(in);
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of(GetParam().words));
    if (GetParam().read_again) {
        EXPECT_GT(in.rewinds, 0);
        EXPECT_GT(in.bytes, GetParam().input.size());
    } else {
        EXPECT_EQ(in.rewinds, 0);
        EXPECT_EQ(in.bytes, GetParam().input.size());
    }
}

std::string zero_values() {
    std::string text;
    for (int n = 0; n < 80000; ++n) text += "0 0\n";
    return text;
}

const ReadOnceCase read_once_cases[] = {
    {"OneWordALine", "v2.0 raw\n3c081001\n8d090000\n", {"3c081001", "8d090000"}, false},
    {"WithoutAHeaderOfTheSimulators", "words\n3c081001\n", {"3c081001"}, false},
    {"SavedMemory", "v3.0 hex words plain\n3c081001 8d090000\n", {"3c081001", "8d090000"}, false},
    {"SavedUnderARawHeader", "v2.0 raw\n3c081001 8d090000\n2*0\n", {"3c081001", "8d090000"}, false},
    {"SavedUnderARawHeaderTooLargeToKeep",
     "v2.0 raw\n3c081001 8d090000\n" + zero_values(),
     {"3c081001", "8d090000"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Split, ReadOnce, testing::ValuesIn(read_once_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
