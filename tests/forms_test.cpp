// The word image in each text form that the simulators save a memory of 32-bit words in, and
// the mistakes of hand-made word images that would give wrong lanes.
#include "split/split.h"
#include "split/tool_outputs.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using lane_split::Split;
using word_images::lanes_of;
using word_images::TextInput;

// Binary mode keeps carriage returns and every other byte as the file has them. A file that does
// not open is recorded as a failure under its name but does not stop the test: the text returned
// is then empty, and later checks fail too.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(LANE_SPLIT_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Split split_text(const std::string& input, std::size_t chunk = SIZE_MAX) {
    TextInput in(input, chunk);
    return lane_split::split(in);
}

// The two parts name the fixture files: memory + ".words" lists the expected words, and memory +
// "." + form is the image to split.
struct SavedCase {
    std::string memory;
    std::string form;
};

// GoogleTest finds this overload by the argument's type, so it must stay in the namespace of
// SavedCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SavedCase& c, std::ostream* os) { *os << c.memory << "." << c.form; }

class Saved : public testing::TestWithParam<SavedCase> {};

// Each memory's words, as a file of one word a line lists them; the lanes hold the first 1021,
// up to the last that is not 0, and a word past those that is not 0 is warned of.
TEST_P(Saved, SplitIntoTheMemorysWords) {
    std::vector<std::string> words;
    std::istringstream list(fixture(GetParam().memory + ".words"));
    for (std::string word; list >> word;) words.push_back(word);
    bool beyond = false;
    for (std::size_t n = 1021; n < words.size(); ++n) beyond = beyond || words[n] != "00000000";
    if (words.size() > 1021) words.resize(1021);
    while (!words.empty() && words.back() == "00000000") words.pop_back();

    const std::string image = fixture(GetParam().memory + "." + GetParam().form);
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
        const Split split = split_text(image, chunk);
        ASSERT_FALSE(split.problem) << split.problem.line << ": " << split.problem.reason;
        EXPECT_EQ(split.lanes, lanes_of(words)) << "reads of " << chunk;
        EXPECT_EQ(static_cast<bool>(split.unsplit), beyond) << split.unsplit.reason;
        EXPECT_FALSE(split.more_words) << split.more_words.reason;
    }
}

std::vector<SavedCase> saved_cases() {
    std::vector<SavedCase> cases;
    for (const char* memory : {"example", "gap-and-runs", "random-1021", "random-1022"}) {
        for (const char* form :
             {"evolution.v3.0-hex-words-addressed", "evolution.v3.0-hex-words-plain",
              "evolution.v3.0-hex-bytes-addressed-big-endian", "evolution.v3.0-hex-bytes-addressed-little-endian",
              "evolution.v3.0-hex-bytes-plain-big-endian", "evolution.v3.0-hex-bytes-plain-little-endian",
              "evolution.v2.0-raw", "logisim-2.7.1.v2.0-raw"}) {
            cases.push_back({memory, form});
        }
    }
    // words-0, a memory of zeros, is saved as a single "0", which is no word (see Refused).
    for (const char* memory : {"words-1", "words-7", "words-8", "words-9", "runs", "gaps"}) {
        cases.push_back({memory, "logisim-2.7.1.v2.0-raw"});
    }
    return cases;
}

// GoogleTest takes only letters, digits and underscores in a test name, and each name once: "gaps"
// in "logisim-2.7.1.v2.0-raw" becomes "gaps_logisim_2_7_1_v2_0_raw". Memories or forms that differ
// only in punctuation would clash. The cast is needed because isalnum is undefined for negative
// values.
INSTANTIATE_TEST_SUITE_P(Forms, Saved, testing::ValuesIn(saved_cases()), [](const auto& info) {
    std::string name = info.param.memory + "_" + info.param.form;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Logisim-evolution's saves that are no text of words: each memory in its binary and ASCII forms
// is refused, with the way in the simulator, and no lane is written.
class Unread : public testing::TestWithParam<SavedCase> {};

TEST_P(Unread, AreRefusedWithTheWayInTheSimulator) {
    const Split split = split_text(fixture(GetParam().memory + "." + GetParam().form), SIZE_MAX);
    EXPECT_EQ(split.problem.file, "data.hex");
    EXPECT_EQ(split.problem.line, 0u);
    const bool binary = GetParam().form.find("Binary") != std::string::npos;
    EXPECT_NE(split.problem.reason.find(binary ? "Logisim-evolution's \"Binary data\" save"
                                               : "Logisim-evolution's \"ASCII bytes with escapes\" save"),
              std::string::npos)
        << split.problem.reason;
    EXPECT_NE(split.problem.reason.find("save the memory as \"v3.0 hex words addressed\""), std::string::npos)
        << split.problem.reason;
}

std::vector<SavedCase> unread_cases() {
    std::vector<SavedCase> cases;
    for (const char* memory : {"example", "gap-and-runs", "random-1021", "random-1022"}) {
        for (const char* form :
             {"evolution.Binary-data-big-endian", "evolution.Binary-data-little-endian",
              "evolution.ASCII-bytes-with-escapes-big-endian", "evolution.ASCII-bytes-with-escapes-little-endian"}) {
            cases.push_back({memory, form});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, Unread, testing::ValuesIn(unread_cases()), [](const auto& info) {
    std::string name = info.param.memory + "_" + info.param.form;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Word images read by the simulators' rules, or one word a line where they are no memory that
// the simulator saved.
struct ReadCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores, and
    // must be unique in the table.
    const char* name;
    std::string input;
    std::vector<std::string> words;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Read, GivesTheWords) {
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{4}}) {
        const Split split = split_text(GetParam().input, chunk);
        EXPECT_FALSE(split.problem) << split.problem.reason;
        EXPECT_EQ(split.lanes, lanes_of(GetParam().words)) << "reads of " << chunk;
        // The message is built only when the check fails, so there is a first warning to index.
        EXPECT_TRUE(lane_split::warnings(split).empty()) << lane_split::warnings(split)[0].reason;
    }
}

std::string many(int count, const std::string& word) {
    std::string text;
    for (int n = 0; n < count; ++n) text += word + "\n";
    return text;
}

const ReadCase read_cases[] = {
    {"RawLinesOfValues",
     "v2.0 raw\n3c081001 8d090000 0 0 5*12 1\n2 3\n",
     {"3c081001", "8d090000", "00000000", "00000000", "00000012", "00000012", "00000012", "00000012", "00000012",
      "00000001", "00000002", "00000003"}},
    {"RawValuesWithComments",
     "v2.0 raw\n# start\n3c081001 1   # two\r\n\n7*0 Ff # and a run\n",
     {"3c081001", "00000001", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
      "000000ff"}},
    {"RawOneWordALineKeepsItsCase", "v2.0 raw\nDEADBEEF # lw\nCafeF00d\n", {"DEADBEEF", "CafeF00d"}},
    {"WordsWithoutStyle",
     "v3.0 hex words\n0: 1 2\n10: 0x3 # three\n",
     {"00000001", "00000002", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
      "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000003"}},
    {"WordsPlainAndUpperCase", "v3.0 hex words plain\nDEADBEEF 0X12\n", {"deadbeef", "00000012"}},
    {"BytesBigEndian", "v3.0 hex bytes big-endian\n3c081001 8d\n09 00 00\n", {"3c081001", "8d090000"}},
    {"BytesLittleEndianAddressed",
     "v3.0 hex bytes addressed little-endian\n0: 0110083c\n8: ff\n",
     {"3c081001", "00000000", "000000ff"}},
    {"ZerosPastTheLimitAreDroppedSilently", "v3.0 hex words plain\n" + many(1021, "1") + many(500, "0"),
     std::vector<std::string>(1021, "00000001")},
    {"HexPrefix", "h\n0x3c081001\n0X8D090000 # lw\n", {"3c081001", "8D090000"}},
    {"CommentLines",
     "h\n# program start\n3c081001\n   # more\n\t#\n          # far in\n\n8d090000\n",
     {"3c081001", "8d090000"}},
    {"ByteOrderMarkBeforeTheHeader", "\xef\xbb\xbfv3.0 hex words plain\n1 2\n", {"00000001", "00000002"}},
    // Memories written by hand, with more small values a line than the simulators write, or an
    // empty line after the header: no srec_cat -LOGisim, which writes both, in upper case.
    {"RawOfManySmallValues",
     "v2.0 raw\n1 2 3 4 5 6 7 8 9 a\n",
     {"00000001", "00000002", "00000003", "00000004", "00000005", "00000006", "00000007", "00000008", "00000009",
      "0000000a"}},
    {"RawAfterAnEmptyLine", "v2.0 raw\n\n1 2\n", {"00000001", "00000002"}},
    {"RawOfNineZerosAndAWord",
     "v2.0 raw\n0 0 0 0 0 0 0 0 0 3c081001\n",
     {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
      "3c081001"}},
    // The simulators' reader skips blank lines before the header, and so does the splitter.
    {"BlankLinesBeforeTheHeader", "\n \t\r\nv3.0 hex words plain\n1 2\n", {"00000001", "00000002"}},
    // objcopy -O verilog --verilog-data-width 4, as it writes a RISC-V program linked at 0: an
    // address counts words, and a gap between sections is zero words.
    {"VerilogWords",
     "@00000000\r\n100102B7 0002A303 \r\n@00000004\r\n00000013\r\n",
     {"100102b7", "0002a303", "00000000", "00000000", "00000013"}},
    // A program linked above 0 (MIPS at 0x400000): its first address is cell 0.
    {"VerilogWordsFromTheirFirstAddress",
     "@00100000\n3C081001 8D090000\n@00100003 // after a gap\n21290001\n",
     {"3c081001", "8d090000", "00000000", "21290001"}},
    // Zero words at a section's end are words of the program (a MIPS one that ends in nop).
    {"VerilogKeepsZeroWordsAtTheEnd", "@0\n00000013 00000000\n00000000\n", {"00000013", "00000000", "00000000"}},
    {"VerilogSectionsThatMeet", "@0\n00000001\n@1\n00000002\n", {"00000001", "00000002"}},
};

INSTANTIATE_TEST_SUITE_P(Forms, Read, testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Word images that the tool knows would give wrong lanes: refused, at their line.
struct RefusedCase {
    const char* name;
    std::string input;
    // Counted from 1, with the header, comments and blank lines included.
    std::uint64_t line;
    std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, AtTheirLine) {
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
        const Split split = split_text(GetParam().input, chunk);
        EXPECT_EQ(split.problem.file, "data.hex");
        EXPECT_EQ(split.problem.line, GetParam().line);
        EXPECT_EQ(split.problem.reason, GetParam().reason) << "reads of " << chunk;
    }
}

const char see_readme[] = ", as the README tells under \"Words in another format\"";
const char from_elf[] = "copy the program's ELF file to data.hex as it is (\"cp program.elf data.hex\")";
// od's way out, whose command ways_out.sh runs as written.
const std::string od_words = lane_split::od_words;

std::string address(const std::string& shown) {
    return "the line starts with the address \"" + shown + "\", not a word, as in a listing: " + from_elf + see_readme;
}

std::string dump(const std::string& digits) {
    return "the line holds " + digits +
           " hex digits in a row, not a word of eight: a dump of many bytes a line, as \"xxd -p\" writes it; for one "
           "word a line, rename the binary to program.bin and run " +
           od_words + see_readme;
}

const std::string objdump = std::string("the line is from objdump's listing, not a word: ") + from_elf + see_readme;

const std::string od_offset = std::string(
                                  "the line starts with od's offset \"0000010\", not a word: write the words "
                                  "alone, one a line, from the binary renamed to program.bin, with ") +
                              od_words + see_readme;

const char verilog_words[] =
    "objcopy's \"-O verilog --verilog-data-width 4\" or srec_cat's \"-VMem 32\" (or copy the program's "
    "ELF file to data.hex as it is: \"cp program.elf data.hex\")";

std::string verilog_of(int bytes) {
    return "it is Verilog hex of " + std::to_string(bytes) +
           "-byte values, not of 32-bit words, and the file does not tell the order of a word's bytes: make it with " +
           verilog_words;
}

std::string sixty_digits() {
    std::string digits;
    for (int n = 0; n < 6; ++n) digits += "3c0810018d";
    return digits;
}

const char intel[] =
    "it is an Intel HEX file (\":\" records), not a word image: rename it to program.hex and run \"srec_cat "
    "program.hex -intel -o data.hex -VMem 32\", with \"-byte-swap 4\" after \"-intel\" for a little-endian "
    "processor, such as RISC-V; or copy the program's ELF file to data.hex as it is (\"cp program.elf data.hex\")";

const RefusedCase refused_cases[] = {
    {"Address", "h\n00400000: 3c081001\n", 2, address("00400000")},
    {"ShortAddressWithoutBlank", "h\n3c081001\n400004:8d090000\n", 3, address("400004")},
    {"AddressBlankColon", "v2.0 raw\n0x00400000 : 3c081001\n", 2, address("00400000")},
    {"LongAddress", "h\n0000000000400000: 3c081001\n", 2, address("0000000000400000")},
    // objdump -d, whole or its lines of instructions alone.
    {"ObjdumpFormatLine", "\nprog.elf:     file format elf32-tradbigmips\n\n", 2, objdump},
    {"ObjdumpSection", "v2.0 raw\nDisassembly of section .text:\n", 2, objdump},
    {"ObjdumpLabel", "v2.0 raw\n00400000 <main>:\n", 2, objdump},
    {"ObjdumpInstruction", "v2.0 raw\n  400000:\t3c081001 \tlui\tt0,0x1001\n", 2, address("400000")},
    // od with its offsets (under a header of the simulators', a line of values is a saved memory).
    {"OdOffset", "h\n3c081001\n0000010 3c081001\n", 3, od_offset},
    // xxd -p, 30 bytes a line, under a header and without one.
    {"XxdUnderAHeader", "v2.0 raw\n" + sixty_digits() + "\n", 2, dump("60")},
    {"XxdWithoutAHeader", sixty_digits() + "\n" + sixty_digits() + "\n", 1, dump("60")},
    {"DigitsPastTheLookAhead", "v2.0 raw\n" + sixty_digits() + sixty_digits() + "\n", 2, dump("72 or more")},
    {"TwoWordsWithoutABlank", "v2.0 raw\n3c0810018d090000\n", 2, dump("16")},
    // Under a "v2.0 raw" header, a short value alone on its line is a typo, not a saved memory.
    {"RawSevenDigitsAndAComment", "v2.0 raw\n3c081001\n8d09000   # lw $t1, 0($t0)\n21290001\n", 3,
     "a word needs eight hex digits, and \"8d09000\" has 7"},
    {"RawShortLine", "v2.0 raw\n3c081001\n8d090\n21290001\n", 3, "a word needs eight characters, this line has 5"},
    // How Logisim 2.7.1 saves a memory of zeros (fixtures/simulator/words-0).
    {"RawMemoryOfZeros", "v2.0 raw\n0\n", 2, "a word needs eight characters, this line has 1"},
    // objcopy -O verilog: of bytes; a section that ends within a word; of another width.
    {"VerilogBytes", "@00400000\n3C 08 10 01\n", 2, verilog_of(1)},
    {"VerilogSectionEndsWithinAWord", "@0\n00000013 0605\n", 2,
     std::string("\"0605\" has 4 hex digits, not a word's 8: the section ends within a word: take it as a raw "
                 "binary, whose last word od fills up with zeros, with \"objcopy -O binary -j .data program.elf "
                 "program.bin\" (the section's name in place of .data), then ") +
         od_words},
    {"VerilogHalfWords", "@0\n0013 0001\n", 2, verilog_of(2)},
    {"VerilogDoubleWords", "@0\n000000130000006f\n", 2, verilog_of(8)},
    {"VerilogOddDigits", "@0\n013\n", 2,
     "\"013\" has 3 hex digits, not a word's 8: make the file with " + std::string(verilog_words)},
    {"VerilogAddressGoesBack", "@10\n00000001 00000002\n@11\n00000003\n", 3,
     "the address \"@11\" goes back over words already read: lane_split reads the sections in the order of their "
     "addresses, and does not move one"},
    {"VerilogNotHex", "@0\n0000001x\n", 2,
     "\"0000001x\" is not a value of hex digits: make the file with " + std::string(verilog_words)},
    {"VerilogAddressNotHex", "@0\n00000001\n@1g\n", 3,
     "\"@1g\" is not an address of hex digits: make the file with " + std::string(verilog_words)},
    {"VerilogAddressTooLong", "@0\n00000001\n@1234567890123456\n", 3,
     "the address \"@1234567890123456\" has more hex digits than any memory's address: make the file with " +
         std::string(verilog_words)},
    {"SevenDigitsAndAComment", "h\n3c081001\n8d09000 # lw\n", 3,
     "a word needs eight hex digits, and \"8d09000\" has 7"},
    {"SevenDigitsAndBlanks", "h\n8d09000 \t\n", 2, "a word needs eight hex digits, and \"8d09000\" has 7"},
    {"LineNumbersCountACommentFarIn", "h\n          # far in\n\n123\n", 4,
     "a word needs eight characters, this line has 3"},
    {"IntelHex", ":100000003C0810018D09000021290001AD09000474\n:00000001FF\n", 1, intel},
    {"MemoryOfBytes", "v3.0 hex bytes plain\n3c 08 10 01\n", 1,
     "the header names a memory of bytes (\"v3.0 hex bytes\" without \"big-endian\" or \"little-endian\"), such "
     "as a lane image: lane_split splits a memory of 32-bit words"},
    {"WordTooLarge", "v3.0 hex words plain\n1 123456789\n", 2,
     "\"123456789\" does not fit in 32 bits: Logisim would keep only 23456789"},
};

INSTANTIATE_TEST_SUITE_P(Forms, Refused, testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One word a line and then a line of the simulator's values, past the limit: only a word that is
// not 0 is warned of, at its line.
TEST(Forms, AWordPastTheLimitThatIsNotZeroIsWarnedOf) {
    const Split split = split_text("v3.0 hex words plain\n" + many(1021, "1") + "0 0\n0 7 0\n");
    EXPECT_FALSE(split.problem) << split.problem.reason;
    EXPECT_EQ(split.lanes, lanes_of(std::vector<std::string>(1021, "00000001")));
    EXPECT_EQ(split.unsplit.line, 1024u);
    EXPECT_EQ(io::told_reason(split.unsplit),
              "warning: only the first 1021 words were split; this line and the rest were not read");
}

// A byte order mark is no part of the first line: a word there is still warned of.
TEST(Forms, AFirstWordAfterAByteOrderMarkIsWarnedOf) {
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // joined, "\xbf" would run on into "3c081001".
    const Split split = split_text(
        "\xef\xbb\xbf"
        "3c081001\n8d090000\n");
    // The first line is taken as the header, so its word is missing from the lanes and is reported
    // in header_word instead.
    EXPECT_EQ(split.lanes, lanes_of({"8d090000"}));
    EXPECT_EQ(split.header_word.line, 1u);
}

}  // namespace
