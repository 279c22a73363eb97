// The lane images against their real consumer: Logisim's own memory loader must accept every
// one and find byte k of word n at address n of memory k; and SRecord's srec_cat, splitting
// the same words its own way, must find the same bytes.
#include "logisim_evolution.h"
#include "word_images.h"
#include "workspace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using workspace::lane_names;
using workspace::Outcome;
using workspace::tool;

namespace {

constexpr std::size_t memory_cells = 1024;  // a memory with 10 address bits
// Caps what the checks expect from a long image: of 5000 words in data.hex, the first 1021 must
// turn up in the memories, and cells 1021 to 1023 must stay zero.
constexpr std::size_t word_limit = 1021;

using word_images::hex_word;
using word_images::Letters;

struct ImageCase {
    const char* name;
    std::size_t words;
    Letters letters;
    bool crlf;
    bool comments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImageCase; a failing case then prints its name, not its raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// Runs the Logisim harness (logisim/LogisimImages.java) in the work directory.
class Logisim : public workspace::Workspace {
protected:
    // The arguments go after the main class name, so Java hands them to the harness instead of
    // reading them as its own options. Headless mode lets it run without a display.
    Outcome logisim(std::vector<std::string> args) const {
        std::vector<std::string> command = {JAVA, "-Djava.awt.headless=true", "-cp",
                                            std::string(LOGISIM_JAR) + ":" + LOGISIM_CLASSES, "LogisimImages"};
        command.insert(command.end(), args.begin(), args.end());
        return run(command);
    }

    // Loads each lane image into a byte-wide memory of 1024 cells with Logisim's loader.
    std::vector<std::vector<unsigned>> load_in_logisim() const {
        // The order of the names matters: the answer is read by position, line k of the output
        // being memory k.
        const Outcome loaded = logisim({"load", lane_names[0], lane_names[1], lane_names[2], lane_names[3]});
        // EXPECT and not ASSERT, here and below, because ASSERT returns without a value and this
        // function has to return one. Callers therefore check the number of memories before they
        // index them.
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        std::vector<std::vector<unsigned>> memories;
        std::istringstream lines(loaded.out);
        std::string line;
        // Each line is a verdict followed by the cells in hexadecimal. Missing lines end the loop
        // early and leave fewer than four memories.
        for (int k = 0; k < 4 && std::getline(lines, line); ++k) {
            std::istringstream cells(line);
            std::string verdict;
            cells >> verdict;
            EXPECT_EQ(verdict, "ok") << lane_names[k] << ": " << line;
            std::vector<unsigned> memory;
            for (unsigned cell; cells >> std::hex >> cell;) memory.push_back(cell);
            memories.push_back(memory);
        }
        return memories;
    }

    // Checks that the lanes load into memories that hold byte k of word n at address n of memory k.
    void expect_loaded(const std::vector<std::uint32_t>& words) const {
        // Needs at most 1024 words, since each one is stored at its own index in expected. Cells
        // past the last word are compared too, and must be zero.
        const auto memories = load_in_logisim();
        ASSERT_EQ(memories.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(memories[k].size(), memory_cells) << lane_names[k];
            std::vector<unsigned> expected(memory_cells, 0);
            for (std::size_t n = 0; n < words.size(); ++n) expected[n] = byte_of(words[n], k);
            EXPECT_EQ(memories[k], expected) << lane_names[k];
        }
    }

    // Lane 0 is the most significant byte: of 0x12345678, lane 0 shifts by 24 and gives 0x12, lane
    // 3 shifts by 0 and gives 0x78.
    static unsigned byte_of(std::uint32_t word, int lane) { return (word >> (24 - 8 * lane)) & 0xFFu; }
};

class LaneImages : public Logisim, public testing::WithParamInterface<ImageCase> {
protected:
    // Random words, and data.hex holding them as the case says.
    void SetUp() override {
        Logisim::SetUp();
        const ImageCase& c = GetParam();
        // The seed comes from the case alone, so a failure can be repeated, and SRecordLanes
        // checks the same words as LaneImages for the same case.
        std::mt19937 random(static_cast<unsigned>(c.words) * 7919u + static_cast<unsigned>(c.letters));
        const std::string eol = c.crlf ? "\r\n" : "\n";
        std::string image = "v2.0 raw" + eol;
        for (std::size_t n = 0; n < c.words; ++n) {
            words_.push_back(static_cast<std::uint32_t>(random()));
            image += hex_word(words_.back(), c.letters, random);
            // Makes the comment text 200 to 299 characters long, far longer than the word before
            // it.
            if (c.comments) image += "    # " + std::string(200 + random() % 100, 'c');
            image += eol;
        }
        write("data.hex", image);
        // The outcome is only kept here; each test asserts its status before it looks at the
        // lanes.
        split_ = run_tool();
    }

    // For 1020 words this is 1020, for 5000 it is 1021.
    std::size_t split_words() const { return std::min(words_.size(), word_limit); }

    // The bytes srec_cat gives for lane k, from the split words as a Verilog memory image.
    std::vector<unsigned> srecord_lane(int k) const {
        // The split filter takes one byte of every four, starting at offset k, and closes the
        // gaps, so byte k of word n lands at offset n of lane.bin. Each call overwrites that file,
        // which is why it is read back before returning.
        const Outcome made =
            run({SREC_CAT, "words.vmem", "-vmem", "-split", "4", std::to_string(k), "1", "-o", "lane.bin", "-binary"});
        EXPECT_EQ(made.status, 0) << made.err;
        std::vector<unsigned> bytes;
        // Goes through unsigned char because plain char may be signed: 0xFF would otherwise become
        // 4294967295 and never equal the loaded 255.
        for (const char byte : read("lane.bin")) bytes.push_back(static_cast<unsigned char>(byte));
        return bytes;
    }

    // Holds every word written to data.hex, including those past word_limit; use split_words() to
    // bound any comparison.
    std::vector<std::uint32_t> words_;
    Outcome split_;
};

TEST_P(LaneImages, LoadInLogisimWithEachByteAtItsWordsAddress) {
    ASSERT_EQ(split_.status, 0) << split_.err;
    expect_loaded(std::vector<std::uint32_t>(words_.begin(), words_.begin() + static_cast<long>(split_words())));
}

// A fixture of its own, so that its test can be instantiated with fewer cases than LaneImages.
class SRecordLanes : public LaneImages {};

TEST_P(SRecordLanes, HoldTheBytesThatSRecordSplitsOut) {
    ASSERT_EQ(split_.status, 0) << split_.err;
    std::string vmem;
    char word[16];
    for (std::size_t n = 0; n < split_words(); ++n) {
        // Leading zeros are kept whatever data.hex looked like, so that each word gives srec_cat
        // four bytes and the split by four stays in step.
        std::snprintf(word, sizeof word, "%08X\n", static_cast<unsigned>(words_[n]));
        vmem += word;
    }
    write("words.vmem", vmem);
    const auto memories = load_in_logisim();
    ASSERT_EQ(memories.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // The loaded memory has all 1024 cells, but srec_cat gives only the bytes it was fed, so
        // the tail is cut off before comparing.
        const std::vector<unsigned> loaded(memories[k].begin(), memories[k].begin() + split_words());
        EXPECT_EQ(loaded, srecord_lane(k)) << lane_names[k];
    }
}

// The case without words must stay first: SRecordLanes skips the first element. The names become
// test names, so they must be unique and hold only letters, digits and underscores.
const ImageCase image_cases[] = {
    {"NoWords", 0, Letters::upper, false, false},
    {"OneWordCrLfWithComment", 1, Letters::lower, true, true},
    {"Words1020CrLf", 1020, Letters::upper, true, false},
    {"Words1021WithComments", 1021, Letters::lower, false, true},
    {"Words5000MixedCaseCrLfWithComments", 5000, Letters::mixed, true, true},
};

INSTANTIATE_TEST_SUITE_P(Logisim, LaneImages, testing::ValuesIn(image_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// srec_cat takes no empty image.
INSTANTIATE_TEST_SUITE_P(Logisim, SRecordLanes, testing::ValuesIn(std::begin(image_cases) + 1, std::end(image_cases)),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte-wide memories as Logisim itself saves them, which lane_join must join back.
struct MemoryCase {
    const char* name;
    std::size_t cells;
    enum class Fill { random, runs, trailing_zeros, zero } fill;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> memory_of(const MemoryCase& c, std::mt19937& random) {
    std::vector<unsigned char> cells(c.cells, 0);
    using Fill = MemoryCase::Fill;
    // With trailing_zeros and 4096 cells, used is 0 to 2047, so at least the upper half stays
    // zero. That fill needs two cells or more, or the modulus would be zero.
    const std::size_t used = c.fill == Fill::zero             ? 0
                             : c.fill == Fill::trailing_zeros ? random() % (c.cells / 2)
                                                              : c.cells;
    // The inner loop advances n. Runs are 1 to 300 cells, clipped at used: a run of 200 from cell
    // 65500 ends at 65536. Neighbouring runs can draw the same value and merge.
    for (std::size_t n = 0; n < used;) {
        const std::size_t run = c.fill == Fill::runs ? 1 + random() % 300 : 1;
        const auto value = static_cast<unsigned char>(random());
        for (std::size_t end = std::min(used, n + run); n < end; ++n) cells[n] = value;
    }
    return cells;
}

class SavedMemories : public Logisim, public testing::WithParamInterface<MemoryCase> {};

TEST_P(SavedMemories, JoinBackIntoTheWordsTheyHold) {
    std::mt19937 random(static_cast<unsigned>(GetParam().cells) + static_cast<unsigned>(GetParam().fill));
    std::array<std::vector<unsigned char>, 4> memories;
    std::vector<std::string> save = {"save"};
    for (int k = 0; k < 4; ++k) {
        // One generator serves all four memories in turn, so they get different contents, except
        // where the fill is zero.
        memories[k] = memory_of(GetParam(), random);
        const std::string cells = "cells" + std::to_string(k + 1);
        write(cells, std::string(memories[k].begin(), memories[k].end()));
        save.insert(save.end(), {cells, lane_names[k]});
    }
    const Outcome saved = logisim(save);
    ASSERT_EQ(saved.status, 0) << saved.err;
    // The other tests' "v2.0 raw" images are laid out as Logisim's writer lays them out.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(read(lane_names[k]), logisim_evolution::image_of(memories[k], logisim_evolution::Layout::raw))
            << lane_names[k];
    }

    const Outcome joined = run_join();
    ASSERT_EQ(joined.status, 0) << joined.err;
    std::istringstream lines(joined.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // getline has already taken the final LF, so only what precedes it in the tool's line ending
    // is expected: "\r" for CRLF, nothing for LF.
    EXPECT_EQ(line, "v2.0 raw" + tool().eol.substr(0, tool().eol.size() - 1));
    std::size_t n = 0;
    char expected[16];
    for (; std::getline(lines, line); ++n) {
        // Has to stop the test before memories is indexed with n.
        ASSERT_LT(n, GetParam().cells) << "more words than cells";
        std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", memories[0][n], memories[1][n], memories[2][n],
                      memories[3][n]);
        ASSERT_EQ(line, expected + tool().eol.substr(0, tool().eol.size() - 1)) << "word " << n;
    }
    // Goes on from the n the loop above reached: the join may end early, but only where all four
    // memories hold zeros from there on.
    for (; n < GetParam().cells; ++n) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(memories[k][n], 0) << "memory " << k + 1 << " cell " << n << " left out";
    }
}

const MemoryCase memory_cases[] = {
    {"RandomBytes", 4096, MemoryCase::Fill::random},
    {"LongRunsOfEqualValues", 65536, MemoryCase::Fill::runs},
    {"TrailingZeros", 4096, MemoryCase::Fill::trailing_zeros},
    {"AllZero", 1024, MemoryCase::Fill::zero},
};

INSTANTIATE_TEST_SUITE_P(Logisim, SavedMemories, testing::ValuesIn(memory_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random words, some of them small (Logisim writes them without leading zeros), in runs of
// equal words; the rest of the 1024-word memory zero.
std::vector<std::uint32_t> memory_words(std::size_t used, std::mt19937& random) {
    std::vector<std::uint32_t> words(1024, 0);
    for (std::size_t n = 0; n < used;) {
        // About a third of the words are below 0x1000, so they have at most three digits when
        // written without leading zeros.
        const std::uint32_t word = random() % 3 == 0 ? random() % 0x1000 : static_cast<std::uint32_t>(random());
        // The run is 1 word when the second factor is 0, otherwise 1 to 6: a remainder of 5 times
        // 1 gives 6. used must not exceed 1024.
        for (std::size_t end = std::min(used, n + 1 + random() % 6 * (random() % 2)); n < end; ++n) words[n] = word;
    }
    return words;
}

// A memory of 32-bit words as Logisim saves it: up to eight words a line, without leading
// zeros, runs of equal words as COUNT*VALUE. lane_split splits it as Logisim reads it.
TEST_F(Logisim, WordMemoriesThatLogisimSavedSplitIntoLanesItLoads) {
    std::mt19937 random(32);
    // 700 words stay below word_limit, so the whole memory can be compared at the end, its zero
    // tail included.
    const std::vector<std::uint32_t> words = memory_words(700, random);
    std::string bytes;
    for (const std::uint32_t word : words) {
        // Most significant byte first; the cast keeps the low eight bits of each shifted word.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(word >> shift);
    }
    write("words.bin", bytes);
    const Outcome saved = logisim({"save32", "words.bin", "data.hex"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // Makes sure the image really contains a COUNT*VALUE run, as otherwise the test would pass
    // without trying one.
    ASSERT_NE(read("data.hex").find('*'), std::string::npos) << "no run in the memory image";
    const Outcome split = run_tool();
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "");
    expect_loaded(words);
}

// The memories that the simulators saved, in each text form, as the test fixtures hold them.
class SavedWordMemories : public Logisim, public testing::WithParamInterface<std::string> {};

TEST_P(SavedWordMemories, SplitIntoLanesThatLogisimLoads) {
    const std::string fixtures = LANE_SPLIT_FIXTURES;
    write("data.hex", workspace::read_file(fixtures + "/" + GetParam()));
    const Outcome split = run_tool();
    ASSERT_EQ(split.status, 0) << split.err;
    std::vector<std::uint32_t> words;
    std::istringstream list(
        workspace::read_file(fixtures + "/" + GetParam().substr(0, GetParam().find('.')) + ".words"));
    // The expected words come from the file named up to the first dot:
    // "runs.logisim-2.7.1.v2.0-raw" is checked against "runs.words". Several text forms can thus
    // share one list.
    for (std::string word; list >> word && words.size() < word_limit;) words.push_back(std::stoul(word, nullptr, 16));
    expect_loaded(words);
}

INSTANTIATE_TEST_SUITE_P(Logisim, SavedWordMemories,
                         testing::Values("gap-and-runs.evolution.v3.0-hex-words-addressed",
                                         "random-1022.evolution.v3.0-hex-words-plain",
                                         "random-1021.evolution.v3.0-hex-bytes-addressed-little-endian",
                                         "example.evolution.v3.0-hex-bytes-plain-big-endian",
                                         "random-1022.evolution.v2.0-raw", "random-1021.logisim-2.7.1.v2.0-raw",
                                         "runs.logisim-2.7.1.v2.0-raw", "gaps.logisim-2.7.1.v2.0-raw",
                                         "words-9.logisim-2.7.1.v2.0-raw"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest does not accept dots or hyphens in test names, so
                             // "words-9.logisim-2.7.1.v2.0-raw" becomes
                             // "words_9_logisim_2_7_1_v2_0_raw". Fixture names must still differ
                             // after this.
                             for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
