// Runs of a built lane_split started at once in one folder take turns: round after round, each
// with a word image of its own, every run succeeds and the lane images are exactly those of
// the round's word image. Where the file system can neither swap two names in one step nor
// link (exFAT, FAT, many network file systems) each old image is moved aside for a moment, as
// the Windows build always does, and runs that did not take turns would find lanes missing.
#include "word_images.h"
#include "workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using workspace::Outcome;
using workspace::tool;

namespace {

// Runs started together, for a number of rounds.
struct Crowd {
    const char* name;
    int runs;
    int rounds;
    int wine_rounds;  // under Wine, whose programs take far longer to start
};

void PrintTo(const Crowd& c, std::ostream* os) { *os << c.name; }

const Crowd crowds[] = {{"TwoRuns", 2, 50, 20}, {"FourRuns", 4, 50, 10}};

// The words of round `round`: every byte of each differs from the round before, in every lane.
std::vector<std::string> words_of_round(int round) {
    std::vector<std::string> words;
    char word[16];
    for (unsigned n = 0; n < 1021; ++n) {
        std::snprintf(word, sizeof word, "%08X", 0x01010101u * ((static_cast<unsigned>(round) + n) & 0xFF));
        words.push_back(word);
    }
    return words;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The id of a process that has ended.
pid_t gone_process() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return gone;
}

// The words that lane_join writes for the lanes of round `round`: lower-case digits.
std::string joined(int round) {
    std::string words = word_images::image_of(words_of_round(round));
    for (char& c : words) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

// How the runs of a crowd are started: run k by commands[k % size], where an empty command (or
// none) is the lane_split under test; and, where `join` is not empty, a lane_join by it among
// them, which must join the lanes of the round before or of this one; and whether each round
// finds a lock file left by a process that is gone.
struct Mix {
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> join;
    bool stale_lock = false;
};

class Concurrency : public workspace::Workspace, public testing::WithParamInterface<Crowd> {
protected:
    // Starts the crowd's runs at once, round after round, until a round goes wrong.
    void take_turns(const Mix& mix = {}) {
        const Crowd& crowd = GetParam();
        const int rounds = tool().native() ? crowd.rounds : crowd.wine_rounds;
        const pid_t gone = gone_process();
        if (!mix.join.empty()) {
            write("data.hex", word_images::image_of(words_of_round(-1)));
            ASSERT_EQ(run_tool().status, 0);
        }
        for (int round = 0; round < rounds && !HasFailure(); ++round) {
            const std::vector<std::string> words = words_of_round(round);
            write("data.hex", word_images::image_of(words));
            if (mix.stale_lock) write(".lane_split.lock", std::to_string(gone) + "\n");
            std::vector<pid_t> started;
            for (int k = 0; k < crowd.runs; ++k) {
                const std::vector<std::string> none;
                const std::vector<std::string>& command =
                    mix.commands.empty() ? none : mix.commands[k % mix.commands.size()];
                started.push_back(command.empty() ? start_tool() : start(command));
            }
            const pid_t joining = mix.join.empty() ? -1 : start(mix.join);
            for (const pid_t child : started) {
                const Outcome result = finish(child);
                EXPECT_EQ(result.status, 0) << "round " << round << ": " << result.err;
                EXPECT_EQ(result.err, "") << "round " << round;
            }
            if (joining >= 0) {
                const Outcome result = finish(joining);
                EXPECT_EQ(result.status, 0) << "round " << round << ": " << result.err;
                EXPECT_EQ(result.err, "") << "round " << round;
                EXPECT_TRUE(result.out == joined(round - 1) || result.out == joined(round))
                    << "round " << round << ": lane_join joined lanes of two runs";
            }
            EXPECT_EQ(lanes(), word_images::lanes_of(words, tool().eol)) << "round " << round;
            const std::set<std::string> five = {"data.hex", "data1.hex", "data2.hex", "data3.hex", "data4.hex"};
            EXPECT_EQ(names_in(dir_), five) << "round " << round << ": files left";
        }
    }
};

TEST_P(Concurrency, RunsInOneFolderTakeTurns) { take_turns(); }

INSTANTIATE_TEST_SUITE_P(TempDir, Concurrency, testing::ValuesIn(crowds),
                         [](const auto& info) { return std::string(info.param.name); });

// On exFAT the native build, too, moves each old image aside.
class ConcurrencyOnExFat : public Concurrency {};

TEST_P(ConcurrencyOnExFat, RunsInOneFolderTakeTurns) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting exFAT needs root";
    if (const std::string why = mount_exfat(); !why.empty()) {
        // CI must run every test: there a missing package or /dev/fuse is a failure.
        if (std::getenv("CI") != nullptr) FAIL() << "could not mount exFAT: " << why;
        GTEST_SKIP() << "could not mount exFAT: " << why;
    }
    take_turns();
}

INSTANTIATE_TEST_SUITE_P(Posix, ConcurrencyOnExFat, testing::ValuesIn(crowds),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file system has no locks (NFS without its lock daemon) runs take turns all the same,
// by the lock file's existence: strace makes each run's first fcntl(), its lock, fail as there.
class ConcurrencyWithoutLocks : public Concurrency {
protected:
    void SetUp() override {
        Concurrency::SetUp();
        if (!tool().native()) GTEST_SKIP() << "strace follows native runs";
        if (std::string(STRACE).empty()) {
            if (std::getenv("CI") != nullptr) FAIL() << "strace not found";
            GTEST_SKIP() << "strace not found";
        }
    }

    std::vector<std::string> without_locks() const { return workspace::without_locks(STRACE, tool().program); }

    // `program` under strace as without_locks() runs it, but with its locks: as slow to start
    // and at work, so that the runs of a mix meet.
    static std::vector<std::string> traced(const std::string& program) {
        return {STRACE, "-f", "-o", "/dev/null", "-e", "trace=fcntl", "-E", workspace::no_leak_check(), program};
    }
};

TEST_P(ConcurrencyWithoutLocks, RunsInOneFolderTakeTurns) { take_turns({{without_locks()}, {}, false}); }

TEST_P(ConcurrencyWithoutLocks, RunsOnExFatTakeTurns) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting exFAT needs root";
    if (const std::string why = mount_exfat(); !why.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "could not mount exFAT: " << why;
        GTEST_SKIP() << "could not mount exFAT: " << why;
    }
    take_turns({{without_locks()}, {}, false});
}

// Where the file system gives locks to some runs and not to others (a network folder whose lock
// service fails now and then), all take turns all the same, lane_join among them: a run that
// held the lock by its lock file's existence while another took fcntl()'s lock on that file
// once had lane_join undo a run that was still at work.
TEST_P(ConcurrencyWithoutLocks, RunsWithAndWithoutLocksTakeTurns) {
    take_turns({{without_locks(), traced(tool().program)}, workspace::without_locks(STRACE, tool().join_program)});
}

// A lock file whose holder is gone is taken over by one run alone, however many find it at once,
// with locks or without.
TEST_P(ConcurrencyWithoutLocks, AStaleLockFileIsTakenOverByOneRun) {
    take_turns({{without_locks(), traced(tool().program)}, {}, true});
}

INSTANTIATE_TEST_SUITE_P(Posix, ConcurrencyWithoutLocks, testing::ValuesIn(crowds),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs without locks, each with one of its removals of a file held back.
class PosixNoLockTakeovers : public workspace::Workspace {
protected:
    void SetUp() override {
        Workspace::SetUp();
        if (std::string(STRACE).empty()) GTEST_SKIP() << "strace not found";
    }

    // lane_split without locks, its removal `when` (as strace's inject takes it) held back so
    // many milliseconds.
    static std::vector<std::string> slowed(const std::string& when, int milliseconds) {
        return {STRACE,        "-f",
                "-o",          "/dev/null",
                "-e",          "trace=fcntl,unlink,unlinkat",
                "-e",          "inject=fcntl:error=ENOLCK:when=1",
                "-e",          "inject=unlink,unlinkat:delay_enter=" + std::to_string(milliseconds * 1000) + ":" + when,
                "-E",          workspace::no_leak_check(),
                tool().program};
    }
};

// Two runs that both judged a lock file stale, the first held back as it removes it: the second
// takes it over and, held back later in its turn, still holds the lock when the first removal
// comes. Two that took it over both once went on, the second failing on the first's journal.
TEST_F(PosixNoLockTakeovers, AreMadeOneAtATime) {
    write("data.hex", word_images::image_of(words_of_round(4)));
    write(".lane_split.lock", std::to_string(gone_process()) + "\n");
    const pid_t first = start(slowed("when=1", 150));
    usleep(50 * 1000);  // the first has judged the file by now, on all but the busiest machine
    const pid_t second = start(slowed("when=2", 300));
    for (const pid_t child : {first, second}) {
        const Outcome result = finish(child);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(lanes(), word_images::lanes_of(words_of_round(4), tool().eol));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"data.hex", "data1.hex", "data2.hex", "data3.hex", "data4.hex"}));
}

// A run that finds the folder held by another waits for its turn, as the test holds it here
// with the lock that the tools take: a write lock on the folder's lock file, which the test
// makes, as a run would, and leaves there.
class PosixTurns : public workspace::Workspace {
protected:
    void TearDown() override {
        let_go();
        Workspace::TearDown();
    }

    // A lock of fcntl(), which belongs to this process alone: the runs started do not share it.
    void hold_folder() {
        held_ = open((dir_ / ".lane_split.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held_, 0) << std::strerror(errno);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held_, F_SETLK, &lock), 0) << std::strerror(errno);
    }

    void let_go() {
        if (held_ >= 0) close(held_);
        held_ = -1;
    }

    // What a run that waited for its turn says.
    std::string waiting(const char* tool) const {
        return std::string(tool) + ": waiting for another run in " + fs::canonical(dir_).string() + "/\n";
    }

private:
    int held_ = -1;
};

// The run reads the word image only in its turn: the one written while it waits is split. Its
// lock file is gone with it.
TEST_F(PosixTurns, ARunWaitsForTheFolderAndThenReadsTheWordImage) {
    write("data.hex", word_images::image_of(words_of_round(0)));
    hold_folder();
    const pid_t child = start_tool();
    ASSERT_TRUE(waits_for_its_turn(child)) << error_so_far(child);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"data.hex", ".lane_split.lock"}))
        << "written while another run held the folder";
    write("data.hex", word_images::image_of(words_of_round(1)));
    let_go();
    const Outcome result = finish(child);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, waiting("lane_split"));
    EXPECT_EQ(lanes(), word_images::lanes_of(words_of_round(1), tool().eol));
    EXPECT_EQ(names_in(dir_).count(".lane_split.lock"), 0u);
}

// lane_join reads the lanes in its turn, so that it never joins lanes of two runs.
TEST_F(PosixTurns, LaneJoinWaitsForTheFolderToo) {
    // lane_join writes the digits in lower case.
    std::string words = word_images::image_of(words_of_round(2));
    for (char& c : words) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    write("data.hex", words);
    ASSERT_EQ(run_tool().status, 0);
    hold_folder();
    const pid_t child = start_join();
    ASSERT_TRUE(waits_for_its_turn(child)) << error_so_far(child);
    let_go();
    const Outcome result = finish(child);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, waiting("lane_join"));
    EXPECT_EQ(result.out, words);
}

// lane_join lets go of the folder once it has read the lanes: a standard output that nobody reads
// (`lane_join | less`, left unread) once kept every lane_split there waiting, and giving up.
TEST_F(PosixTurns, LaneJoinLetsGoOfTheFolderBeforeItWrites) {
    // Lanes of more words than a pipe holds, as a simulator saves them.
    const std::vector<std::string> words = word_images::numbered(16384);
    const auto saved = word_images::lanes_of(words);
    for (int k = 0; k < 4; ++k) write(workspace::lane_names[k], saved[k]);
    stdout_to_ = root_ / "words";
    ASSERT_EQ(mkfifo(stdout_to_.c_str(), 0600), 0) << std::strerror(errno);
    const int unread = open(stdout_to_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0) << std::strerror(errno);
    const pid_t joining = start_join();
    // Until lane_join has begun to write: it cannot write all, and waits for a reader.
    siginfo_t ended{};
    for (int held = 0; held == 0 && ended.si_pid == 0; usleep(10000)) {
        waitid(P_PID, static_cast<id_t>(joining), &ended, WEXITED | WNOHANG | WNOWAIT);
        ASSERT_EQ(ioctl(unread, FIONREAD, &held), 0) << std::strerror(errno);
    }
    write("data.hex", word_images::image_of(words_of_round(5)));
    const Outcome split = run_tool();
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "");
    EXPECT_EQ(lanes(), word_images::lanes_of(words_of_round(5), tool().eol));
    std::string out;
    fcntl(unread, F_SETFL, 0);
    char block[65536];
    for (ssize_t got; (got = ::read(unread, block, sizeof block)) > 0;)
        out.append(block, static_cast<std::size_t>(got));
    close(unread);
    const Outcome joined = finish(joining);
    EXPECT_EQ(joined.status, 0) << joined.err;
    std::string expected = word_images::image_of(words);
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(out == expected) << "lane_join did not write the lanes it had read";
}

// A run that cannot have its turn fails, changing nothing, and says why: here its lock file is a
// folder. (When a run gives up on a turn held too long is tested on a clock of the test's own,
// in turn_test.)
TEST_F(PosixTurns, ARunThatCannotHaveItsTurnChangesNothing) {
    write("data.hex", word_images::image_of(words_of_round(0)));
    fs::create_directory(dir_ / ".lane_split.lock");
    const Outcome result = run_tool();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "lane_split: .lane_split.lock: Is a directory\n");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"data.hex", ".lane_split.lock"}));
}

// A lock on the folder itself, which any user who may read the folder can take, stops no run:
// a neighbour's `flock -s FOLDER sleep 20` once kept every run there waiting, silently.
TEST_F(PosixTurns, ALockOnTheFolderItselfStopsNoRun) {
    write("data.hex", word_images::image_of(words_of_round(3)));
    const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << std::strerror(errno);
    ASSERT_EQ(flock(folder, LOCK_SH), 0) << std::strerror(errno);
    const Outcome result = run_tool();
    close(folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lanes(), word_images::lanes_of(words_of_round(3), tool().eol));
}

// An interruption ends a run that waits for its turn, before it has changed anything.
class PosixInterruptedTurns : public PosixTurns, public testing::WithParamInterface<workspace::Interruption> {};

TEST_P(PosixInterruptedTurns, EndARunThatWaitsForItsTurn) {
    write("data.hex", word_images::image_of(words_of_round(0)));
    hold_folder();
    const pid_t child = start_tool();
    ASSERT_TRUE(waits_for_its_turn(child)) << error_so_far(child);
    kill(child, GetParam().signal);
    // Were the signal held back while the run waits, the run would go on in its turn and be
    // ended only once its lane images were written.
    let_go();
    const Outcome result = finish(child);
    EXPECT_EQ(result.status, 128 + GetParam().signal) << result.err;
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"data.hex", ".lane_split.lock"}));
}

const workspace::Interruption interruptions[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

INSTANTIATE_TEST_SUITE_P(Posix, PosixInterruptedTurns, testing::ValuesIn(interruptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
