// The folder's lock on POSIX hosts, against the lock files that a folder may hold: each is
// judged by fcntl()'s lock and its record (its holder's process id and start time, the boot and
// the host) and taken over at once where its holder is gone, waited for where it lives, and named at
// the limit where its holder cannot be told. The wait runs on a clock of the test's own.
#include "programs/lock.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start time of process `pid`, the 22nd field of /proc/PID/stat.
std::string start_of(pid_t pid) {
    const std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 22; ++n) fields >> field;
    return field;
}

std::string boot_id() { return first_line("/proc/sys/kernel/random/boot_id"); }

std::string host_name() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

pid_t gone_process() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return gone;
}

// A record as a run writes it: "PID START BOOT HOST".
std::string record(pid_t pid, const std::string& start, const std::string& boot, const std::string& host) {
    return std::to_string(pid) + " " + start + " " + boot + " " + host + "\n";
}

// A process of this machine that is no run: the test's parent, which outlives it.
pid_t unrelated() { return getppid(); }

enum class Guard { none, fresh, aged, folder, ahead };

struct LockFileCase {
    const char* name;
    std::string (*lock_file)();  // what the lock file holds
    Guard guard;                 // a takeover's guard beside it
    std::string given;           // the reason given at the limit, PARENT for unrelated(); "" where it is taken
};

void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.name; }

const char gave_up[] =
    "another run has kept its turn in this folder for 30 seconds: lane_split gave up, and changed nothing";

const char guard_named[] =
    "a takeover of a stale lock file is under way here: lane_split cannot tell whether its holder still runs, and "
    "gave up after 30 seconds, changing nothing: if no run of lane_split or lane_join is at work in this folder, "
    "remove .lane_split.takeover";

class LockFiles : public testing::TestWithParam<LockFileCase> {
protected:
    void SetUp() override {
        if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "this host has no /proc";
        std::string dir = (fs::temp_directory_path() / "lane_split_lock.XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        before_ = fs::current_path();
        fs::current_path(dir_);
    }

    void TearDown() override {
        if (dir_.empty()) return;
        fs::current_path(before_);
        fs::remove_all(dir_);
    }

    static void age(const char* name) {
        const timeval aged = {time(nullptr) - 11, 0};
        const timeval times[2] = {aged, aged};
        ASSERT_EQ(utimes(name, times), 0);
    }

    fs::path dir_, before_;
};

TEST_P(LockFiles, AreTakenOverWhereTheirHolderIsGone) {
    const LockFileCase& c = GetParam();
    std::ofstream(platform::lock_file_name) << c.lock_file();
    if (c.guard == Guard::folder) {
        fs::create_directory(".lane_split.takeover");
        age(".lane_split.takeover");
    } else if (c.guard != Guard::none) {
        std::ofstream(".lane_split.takeover").flush();
    }
    if (c.guard == Guard::aged) age(".lane_split.takeover");
    if (c.guard == Guard::ahead) {
        const timeval ahead = {time(nullptr) + 3600, 0};
        const timeval times[2] = {ahead, ahead};
        ASSERT_EQ(utimes(".lane_split.takeover", times), 0);
    }
    std::chrono::steady_clock::duration now{};
    const programs::LockClock clock{[&now] { now += 20ms; }, [&now] { return now; }};
    platform::FolderLock lock;
    testing::internal::CaptureStderr();
    const io::Problem problem = programs::wait_for_lock(
        "lane_split", [&lock] { return lock.try_acquire(); }, clock);
    testing::internal::GetCapturedStderr();
    if (c.given.empty()) {
        EXPECT_EQ(problem.reason, "");
        EXPECT_LT(now, 1s) << "waited for a holder that is gone";
        // The lock file is the run's now, with its record: a time no earlier than its start.
        std::istringstream fields(first_line(platform::lock_file_name));
        long long pid = 0, start = -1;
        std::string boot, host;
        fields >> pid >> start >> boot >> host;
        EXPECT_EQ(pid, getpid());
        EXPECT_GE(start, std::stoll(start_of(getpid())));
        EXPECT_EQ(boot + " " + host, boot_id() + " " + host_name());
        lock.release();
        EXPECT_FALSE(fs::exists(platform::lock_file_name));
    } else {
        std::string given = c.given;
        if (const std::size_t at = given.find("PARENT"); at != std::string::npos) {
            given.replace(at, 6, std::to_string(unrelated()));
        }
        EXPECT_EQ(problem.reason, given);
        // The file to remove, where the message names one; the folder where it names none.
        const std::size_t named = given.rfind("remove ");
        EXPECT_EQ(problem.file, named == std::string::npos ? platform::folder_of(".") : given.substr(named + 7));
        EXPECT_TRUE(fs::exists(platform::lock_file_name));
    }
    EXPECT_EQ(fs::exists(".lane_split.takeover"), c.guard != Guard::none && c.guard != Guard::aged) << "the guard";
}

const LockFileCase lock_file_cases[] = {
    {"AnEmptyFileThatNoProcessLocks", [] { return std::string(); }, Guard::none, ""},
    {"ARecordCutShort", [] { return std::string("12"); }, Guard::none, ""},
    {"AProcessThatIsGone", [] { return record(gone_process(), "1", boot_id(), host_name()); }, Guard::none, ""},
    {"AProcessOfTheToolsBeforeThatIsGone", [] { return std::to_string(gone_process()) + "\n"; }, Guard::none, ""},
    // PID reuse: the process id is of a live process, started at another time.
    {"ALiveProcessStartedAtAnotherTime", [] { return record(unrelated(), "1", boot_id(), host_name()); }, Guard::none,
     ""},
    // A reboot: the process id may be of any process now.
    {"AProcessOfAnotherBoot",
     [] { return record(unrelated(), start_of(unrelated()), "00000000-0000-0000-0000-000000000000", host_name()); },
     Guard::none, ""},
    {"AGuardOfARunKilledInside", [] { return record(gone_process(), "1", boot_id(), host_name()); }, Guard::aged, ""},
    // The run of another process, as far as its record tells: waited for, and then given up.
    {"ALiveProcess", [] { return record(unrelated(), start_of(unrelated()), boot_id(), host_name()); }, Guard::none,
     gave_up},
    // A run records the time it took the lock, which is later than its start.
    {"ALiveProcessRecordedSinceItStarted",
     [] {
         return record(unrelated(), std::to_string(std::stoll(start_of(unrelated())) + 500), boot_id(), host_name());
     },
     Guard::none, gave_up},
    // A takeover's guard that stays: named, for the user to remove where no run is at work.
    {"ATakeoverUnderWay", [] { return record(gone_process(), "1", boot_id(), host_name()); }, Guard::fresh,
     guard_named},
    {"AGuardThatIsAFolder", [] { return record(gone_process(), "1", boot_id(), host_name()); }, Guard::folder,
     guard_named},
    {"AGuardDatedAhead", [] { return record(gone_process(), "1", boot_id(), host_name()); }, Guard::ahead, guard_named},
    // Holders that cannot be told running or gone: named, with what the user may do.
    {"AProcessOfAnotherHost", [] { return record(4242, "77", boot_id(), "elsewhere"); }, Guard::none,
     "held by process 4242 on elsewhere: lane_split cannot tell whether its holder still runs, and gave up after 30 "
     "seconds, changing nothing: if no run of lane_split or lane_join is at work in this folder, remove "
     ".lane_split.lock"},
    {"ALiveProcessOfTheToolsBefore", [] { return std::to_string(unrelated()) + "\n"; }, Guard::none,
     "held by process PARENT: lane_split cannot tell whether its holder still runs, and gave up after 30 seconds, "
     "changing nothing: if no run of lane_split or lane_join is at work in this folder, remove .lane_split.lock"},
};

INSTANTIATE_TEST_SUITE_P(Posix, LockFiles, testing::ValuesIn(lock_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
