// End-to-end runs of a built lane_join, after the lane_split built with it: the words come
// back, and bad lane images give a message and no output.
#include "common/fingerprint.h"
#include "logisim_evolution.h"
#include "split/journal.h"
#include "word_images.h"
#include "workspace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using logisim_evolution::Layout;
using word_images::hex_word;
using word_images::Letters;
using workspace::Outcome;
using workspace::tool;
using workspace::write_file;

namespace {

struct RoundTrip {
    const char* name;
    int words;
    Letters letters;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RoundTrips : public workspace::Workspace, public testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTrips, GiveBackTheSplitWordsInLowerCase) {
    std::mt19937 random(static_cast<unsigned>(GetParam().words));
    std::string image = "v2.0 raw\n", expected = "v2.0 raw" + tool().eol;
    for (int n = 0; n < GetParam().words; ++n) {
        const auto word = static_cast<std::uint32_t>(random());
        image += hex_word(word, GetParam().letters, random) + "\n";
        expected += hex_word(word, Letters::lower, random) + tool().eol;
    }
    write("data.hex", image);
    const Outcome split = run_tool();
    ASSERT_EQ(split.status, 0) << split.err;
    const Outcome joined = run_join();
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(joined.out, expected);
}

const RoundTrip round_trips[] = {
    {"NoWords", 0, Letters::upper},
    {"OneWord", 1, Letters::upper},
    {"LowerCase", 300, Letters::lower},
    {"MixedCase1021Words", 1021, Letters::mixed},
};

INSTANTIATE_TEST_SUITE_P(Join, RoundTrips, testing::ValuesIn(round_trips),
                         [](const auto& info) { return std::string(info.param.name); });

// The lanes that lane_split wrote, saved again as Logisim-evolution saves a memory of 1024
// cells, each lane in the layout the case gives.
struct Resave {
    const char* name;
    int words;
    std::array<Layout, 4> layouts;
};

void PrintTo(const Resave& c, std::ostream* os) { *os << c.name; }

class ResavedRoundTrips : public workspace::Workspace, public testing::WithParamInterface<Resave> {
protected:
    // The cells of a lane image as lane_split writes it: the header, then two digits a line.
    std::vector<unsigned char> memory_of(const std::string& lane) const {
        std::vector<unsigned char> cells;
        std::istringstream lines(lane);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) cells.push_back(static_cast<unsigned char>(std::stoul(line, nullptr, 16)));
        cells.resize(1024, 0);
        return cells;
    }
};

TEST_P(ResavedRoundTrips, GiveBackTheSplitWords) {
    std::mt19937 random(static_cast<unsigned>(GetParam().words));
    std::vector<std::string> words;
    std::string image = "v2.0 raw\n";
    for (int n = 0; n < GetParam().words; ++n) {
        words.push_back(hex_word(static_cast<std::uint32_t>(random()), Letters::lower, random));
        image += words.back() + "\n";
    }
    write("data.hex", image);
    const Outcome split = run_tool();
    ASSERT_EQ(split.status, 0) << split.err;
    std::size_t listed = 0;
    for (int k = 0; k < 4; ++k) {
        const std::vector<unsigned char> cells = memory_of(read(workspace::lane_names[k]));
        write(workspace::lane_names[k], logisim_evolution::image_of(cells, GetParam().layouts[k]));
        listed = std::max(listed, logisim_evolution::listed_cells(cells, GetParam().layouts[k]));
    }
    words.resize(std::max(listed, words.size()), "00000000");
    std::string expected = "v2.0 raw" + tool().eol;
    for (const std::string& word : words) expected += word + tool().eol;

    const Outcome joined = run_join();
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(joined.out, expected);
}

// 1021 words with all four lanes in each layout; then fewer, each lane in another layout.
std::vector<Resave> resaves() {
    std::vector<Resave> cases;
    for (const auto& [layout, name, header] : logisim_evolution::layouts) {
        cases.push_back({name, 1021, {layout, layout, layout, layout}});
    }
    cases.insert(
        cases.end(),
        {{"FourLayouts300Words",
          300,
          {Layout::words_addressed, Layout::bytes_plain_little, Layout::raw, Layout::words_plain}},
         {"RawAndBytes5Words", 5, {Layout::raw, Layout::bytes_addressed_big, Layout::raw, Layout::bytes_plain_big}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Join, ResavedRoundTrips, testing::ValuesIn(resaves()),
                         [](const auto& info) { return std::string(info.param.name); });

class LargeLanes : public workspace::Workspace {};

// Lanes of the largest memories Logisim-evolution saves of up to 2^18 cells, each in another
// layout and of another length: lane_join keeps most of their cells in the platform's slabs.
TEST_F(LargeLanes, JoinIntoTheWordsOfTheirCells) {
    const std::array<std::size_t, 4> sizes = {1 << 18, 1 << 17, (1 << 18) - 7, 70000};
    const std::array<Layout, 4> layouts = {Layout::words_addressed, Layout::raw, Layout::bytes_plain_big,
                                           Layout::words_plain};
    std::mt19937 random(18);
    std::array<std::vector<unsigned char>, 4> cells;
    for (int k = 0; k < 4; ++k) {
        for (std::size_t n = 0; n < sizes[k]; ++n) cells[k].push_back(static_cast<unsigned char>(random() | 1));
        write(workspace::lane_names[k], logisim_evolution::image_of(cells[k], layouts[k]));
    }
    std::string expected = "v2.0 raw" + tool().eol;
    char word[9];
    for (std::size_t n = 0; n < sizes[0]; ++n) {
        const auto at = [&](int k) { return n < cells[k].size() ? cells[k][n] : 0u; };
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x", at(0), at(1), at(2), at(3));
        expected += word + tool().eol;
    }
    const Outcome joined = run_join();
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.err, "");
    EXPECT_TRUE(joined.out == expected) << "the words differ";
}

// Lane images that lane_join refuses: how they are set up, and the message's file and reason.
struct Refusal {
    const char* name;
    std::function<void(const fs::path&)> setup;
    std::string file;
    std::string native_reason;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public workspace::Workspace, public testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, GiveOneMessageAndNoWords) {
    for (const char* name : workspace::lane_names) write(name, "v2.0 raw\n12 34\n");
    GetParam().setup(dir_);
    const Outcome joined = run_join();
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.out, "");
    const std::string prefix = "lane_join: " + GetParam().file + ": ";
    if (tool().native() || GetParam().native_reason.front() == '"') {
        std::string reason = GetParam().native_reason;  // FOLDER stands for the work directory
        if (const std::size_t at = reason.find("FOLDER"); at != std::string::npos) {
            reason.replace(at, 6, fs::canonical(dir_).string() + "/");
        }
        EXPECT_EQ(joined.err, prefix + reason + tool().eol);
    } else {
        EXPECT_EQ(joined.err.rfind(prefix, 0), 0u) << joined.err;
        EXPECT_EQ(joined.err.find('\n'), joined.err.size() - 1) << joined.err;
    }
}

const Refusal refusals[] = {
    {"MissingLane", [](const fs::path& d) { fs::remove(d / "data3.hex"); }, "data3.hex",
     std::string(std::strerror(ENOENT)) +
         " (looked for in FOLDER): lane_join joins four memories saved as data1.hex to data4.hex"},
    {"LaneIsADirectory",
     [](const fs::path& d) {
         fs::remove(d / "data2.hex");
         fs::create_directory(d / "data2.hex");
     },
     "data2.hex", std::strerror(EISDIR)},
    {"BadValueInTheLastLane", [](const fs::path& d) { write_file(d / "data4.hex", "v2.0 raw\n12\n\nzz\n"); },
     "data4.hex:4", "\"zz\" is not a hex value"},
    {"HeaderlessBinaryImage", [](const fs::path& d) { write_file(d / "data2.hex", std::string("\x3c\0\x08\0", 4)); },
     "data2.hex:1",
     "the first line must be a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format, not binary or ASCII"},
};

INSTANTIATE_TEST_SUITE_P(Join, Refusals, testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output on a full disk: the message gives the reason of the failed write, however
// many words came before it.
class PosixFullOutput : public workspace::Workspace, public testing::WithParamInterface<int> {};

TEST_P(PosixFullOutput, IsReportedWithItsReason) {
    const std::string lane = "v2.0 raw\n" + std::to_string(GetParam()) + "*12\n";
    for (const char* name : workspace::lane_names) write(name, lane);
    stdout_to_ = "/dev/full";
    const Outcome joined = run_join();
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.err, std::string("lane_join: standard output: ") + std::strerror(ENOSPC) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixFullOutput, testing::Values(0, 113, 114, 100000));

// A run of lane_split stopped halfway (killed, or a console window closed) leaves its
// journal, which lane_join finds before it reads: it undoes the run, or finishes it where all four
// new images were in place, and says which. The folder is set up as such a run leaves it, lanes
// 1 and 2 new with their old images kept beside them, lanes 3 and 4 old with their new images
// beside them: under Wine too, where the images end their lines in "\r\n" and the journal's
// digests are of the text with '\n'.
struct StoppedRunCase {
    const char* name;
    bool placed;  // all four new images were in place
};

void PrintTo(const StoppedRunCase& c, std::ostream* os) { *os << c.name; }

class StoppedRuns : public workspace::Workspace, public testing::WithParamInterface<StoppedRunCase> {};

TEST_P(StoppedRuns, AreUndoneOrFinishedBeforeTheLanesAreRead) {
    const std::vector<std::string> old_words = word_images::numbered(2), new_words = word_images::numbered(5);
    const auto old_lanes = word_images::lanes_of(old_words, tool().eol);
    const auto new_lanes = word_images::lanes_of(new_words, tool().eol);
    const auto new_texts = word_images::lanes_of(new_words);
    // A process ID that no process has, here or under Wine: the run that wrote the journal is gone.
    const long process = 1999999996;
    const std::string tag = "." + std::to_string(process) + "-0";
    lane_split::Journal journal;
    journal.process = process;
    journal.begun = true;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string lane = workspace::lane_names[k];
        const bool swapped = k < 2 || GetParam().placed;
        write(lane, swapped ? new_lanes[k] : old_lanes[k]);
        write(lane + tag + ".tmp", swapped ? old_lanes[k] : new_lanes[k]);
        journal.lanes[k] = {
            lane, true, false, io::digest_of(new_texts[k].data(), new_texts[k].size()), lane + tag + ".tmp", ""};
    }
    std::string text = lane_split::journal_start(journal);
    if (GetParam().placed) text += lane_split::placed_entry;
    write(".lane_split.journal", text);

    const Outcome result = run_join();
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string run = "lane_join: a run of lane_split (process " + std::to_string(process) + ") was stopped ";
    EXPECT_EQ(result.err, run +
                              (GetParam().placed ? "once its four new lane images were in place: the files it "
                                                   "had kept beside them are removed"
                                                 : "before its four new lane images were all in place: it is "
                                                   "undone, and the lane images are as they were before it") +
                              tool().eol);
    std::string words;
    for (const char c : word_images::image_of(GetParam().placed ? new_words : old_words)) {
        words += c == '\n' ? tool().eol : std::string(1, c);
    }
    EXPECT_EQ(result.out, words);
    EXPECT_EQ(lanes(), GetParam().placed ? new_lanes : old_lanes);
    EXPECT_EQ(workspace::contents(dir_).size(), 4u) << "files of the stopped run left";
}

const StoppedRunCase stopped_run_cases[] = {{"Undone", false}, {"Finished", true}};

INSTANTIATE_TEST_SUITE_P(LaneJoin, StoppedRuns, testing::ValuesIn(stopped_run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal that no run of lane_split left so (cut short, empty as a power cut may leave it, of
// something else, 64 MiB, naming a file outside the folder): lane_join joins nothing, lane_split
// replaces nothing, both say what they found and what to do, and the folder stays as it was.
struct UnreadableJournalCase {
    const char* name;
    void (*make)(const fs::path& journal);
    const char* said;
};

void PrintTo(const UnreadableJournalCase& c, std::ostream* os) { *os << c.name; }

// A journal of a run stopped once lane 1's old image was moved aside, to `aside`.
std::string journal_with_aside(const std::string& aside) {
    const long process = 1999999996;
    lane_split::Journal journal;
    journal.process = process;
    journal.begun = true;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string lane = workspace::lane_names[k];
        journal.lanes[k] = {lane, true, false, 1, lane + ".1999999996-0.tmp", lane + ".1999999996-0.old"};
    }
    journal.lanes[0].backup = aside;
    return lane_split::journal_start(journal);
}

const char not_whole[] = "it is not a whole journal as lane_split writes one (cut short, changed or of something else)";

class UnreadableJournals : public workspace::Workspace, public testing::WithParamInterface<UnreadableJournalCase> {
protected:
    // Both tools stop on the journal, with one message, and change nothing.
    void expect_both_stop(const std::string& said) {
        for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], word_images::lanes_of(word_images::numbered(2))[k]);
        write("data.hex", word_images::image_of(word_images::numbered(3)));
        write("data2.hex.77-0.tmp", "what a run left\n");
        expect_both_refuse(".lane_split.journal: " + said +
                           ": the tools leave the lane images as they are, which a run of lane_split that was "
                           "stopped (by a power cut, perhaps) may have left part old, part new: check them, or "
                           "make them anew with lane_split (which never writes data.hex), once this journal is "
                           "removed; data2.hex.77-0.tmp may hold old images");
    }

    // Both tools stop with `message`, and change nothing.
    void expect_both_refuse(const std::string& message) {
        const auto before = workspace::contents(dir_);
        const Outcome joined = run_join();
        EXPECT_EQ(joined.status, 1);
        EXPECT_EQ(joined.out, "");
        EXPECT_EQ(joined.err, "lane_join: " + message + tool().eol);
        const Outcome split = run_tool();
        EXPECT_EQ(split.status, 1);
        EXPECT_EQ(split.err, "lane_split: " + message + tool().eol);
        EXPECT_EQ(workspace::contents(dir_), before);
    }
};

TEST_P(UnreadableJournals, StopBothToolsWithNothingChanged) {
    GetParam().make(dir_ / ".lane_split.journal");
    expect_both_stop(GetParam().said);
}

const UnreadableJournalCase unreadable_journals[] = {
    {"Empty", [](const fs::path& j) { write_file(j, ""); }, not_whole},
    {"CutShort",
     [](const fs::path& j) { write_file(j, journal_with_aside("data1.hex.1999999996-0.old").substr(0, 99)); },
     not_whole},
    {"Binary", [](const fs::path& j) { write_file(j, std::string("MZ\x90\0\x03\0\0\0\x04\0", 10)); }, not_whole},
    {"Huge",
     [](const fs::path& j) {
         write_file(j, journal_with_aside("data1.hex.1999999996-0.old"));
         fs::resize_file(j, std::uintmax_t{64} << 20);
     },
     "it cannot be read (it has more than 67584 bytes)"},
    {"NamingAFolderAbove", [](const fs::path& j) { write_file(j, journal_with_aside("../keep.txt")); },
     "it names ../keep.txt, which is no file of a run of lane_split's"},
};

INSTANTIATE_TEST_SUITE_P(LaneJoin, UnreadableJournals, testing::ValuesIn(unreadable_journals),
                         [](const auto& info) { return std::string(info.param.name); });

// A link as the journal, even one that leads nowhere, which would keep every run of lane_split
// from starting its own: it is told of as what it is.
class PosixLinkedJournals : public UnreadableJournals {};

TEST_F(PosixLinkedJournals, AreToldOfAsNoFile) {
    for (const char* to : {"nowhere", "data1.hex"}) {
        SCOPED_TRACE(to);
        fs::remove(dir_ / ".lane_split.journal");
        fs::create_symlink(to, dir_ / ".lane_split.journal");
        expect_both_stop("it is no file (a link, perhaps one that leads nowhere, or a folder)");
    }
}

// A link under a name that the journal records, where the killed run kept lane 1's old image:
// moved back, it would put the file it leads to in lane 1's place. Both tools refuse it, with the
// journal kept, and change nothing.
TEST_F(PosixLinkedJournals, UnderARecordedNameAreNotMoved) {
    for (int k = 1; k < 4; ++k) write(workspace::lane_names[k], word_images::lanes_of(word_images::numbered(2))[k]);
    write("data.hex", word_images::image_of(word_images::numbered(3)));
    write("keep.txt", "a file of the user's\n");
    fs::create_symlink("keep.txt", dir_ / "data1.hex.1999999996-0.old");
    write(".lane_split.journal", journal_with_aside("data1.hex.1999999996-0.old"));
    expect_both_refuse(
        "data1.hex.1999999996-0.old: it is no file (a link, perhaps), and the recovery moves and removes only "
        "files: a run of lane_split that was stopped halfway could not be finished or undone (.lane_split.journal "
        "tells of it, for the next run to try again)");
}

}  // namespace
