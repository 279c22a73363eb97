// The word image in each text form that the simulators save a memory of 32-bit words in, and
// the mistakes of hand-made word images that would give wrong lanes.
#include "split/split.h"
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

struct SavedCase {
    std::string memory;
    std::string form;
};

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
        EXPECT_FALSE(split.not_hex) << split.not_hex.reason;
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
    for (const char* memory : {"words-0", "words-1", "words-7", "words-8", "words-9", "runs", "gaps"}) {
        cases.push_back({memory, "logisim-2.7.1.v2.0-raw"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, Saved, testing::ValuesIn(saved_cases()), [](const auto& info) {
    std::string name = info.param.memory + "_" + info.param.form;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Word images read by the simulators' rules, or one word a line where they are no memory that
// the simulator saved.
struct ReadCase {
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
};

INSTANTIATE_TEST_SUITE_P(Forms, Read, testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Word images that the tool knows would give wrong lanes: refused, at their line.
struct RefusedCase {
    const char* name;
    std::string input;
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

std::string address(const std::string& shown) {
    return "the line starts with the address \"" + shown +
           "\", not a word: save the listing without addresses, or as \"v3.0 hex words addressed\"";
}

const char intel[] =
    "it is an Intel HEX file (\":\" records), not a word image: convert it with srec_cat and xxd, as the README "
    "tells under \"Words in another format\"";

const RefusedCase refused_cases[] = {
    {"Address", "h\n00400000: 3c081001\n", 2, address("00400000")},
    {"ShortAddressWithoutBlank", "h\n3c081001\n400004:8d090000\n", 3, address("400004")},
    {"AddressBlankColon", "v2.0 raw\n0x00400000 : 3c081001\n", 2, address("00400000")},
    {"LongAddress", "h\n0000000000400000: 3c081001\n", 2, address("00000000")},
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
    const Split split = split_text(
        "\xef\xbb\xbf"
        "3c081001\n8d090000\n");
    EXPECT_EQ(split.lanes, lanes_of({"8d090000"}));
    EXPECT_EQ(split.header_word.line, 1u);
}

}  // namespace
