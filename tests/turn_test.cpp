// How a run waits for its turn in a folder: when it says that it waits, when it gives up, and
// what it gives back, on a clock that the test moves itself, so that the 30 seconds of the limit
// pass at once.
#include "common/problem.h"
#include "platform/platform.h"
#include "programs/lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;

// What the other run does: holds the turn for so many tries, then lets go, or fails the next try.
struct TurnCase {
    const char* name;
    int held_tries;
    platform::Attempt then;
    bool told;          // the run says that it waits
    const char* given;  // the reason of the problem given back, or "" for none
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class Turns : public testing::TestWithParam<TurnCase> {};

constexpr auto step = 20ms;  // as long as the host's pause between tries

const char gave_up[] =
    "another run has kept its turn in this folder for 30 seconds: lane_split gave up, and changed nothing";

TEST_P(Turns, AreWaitedForThenTakenOrGivenUp) {
    const TurnCase& c = GetParam();
    std::chrono::steady_clock::duration now{};
    const programs::LockClock clock{[&now] { now += step; }, [&now] { return now; }};
    int tries = 0;
    testing::internal::CaptureStderr();
    const io::Problem problem = programs::wait_for_lock(
        "lane_split",
        [&]() -> io::Result<platform::Attempt> {
            if (++tries <= c.held_tries) return {platform::Attempt::held, {}};
            if (c.then == platform::Attempt::failed) return {c.then, {"x", 0, "it failed"}};
            return {c.then, {}};
        },
        clock);
    // Windows ends the line in "\r\n", which its runtime may translate again on the way.
    std::string said = testing::internal::GetCapturedStderr();
    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    const std::string folder = platform::folder_of(".");
    EXPECT_EQ(said, c.told ? "lane_split: waiting for another run in " + folder + "\n" : "");
    EXPECT_EQ(problem.reason, c.given);
    if (c.given == std::string(gave_up)) {
        EXPECT_EQ(problem.file, folder);
        EXPECT_GE(now, 30s);
        EXPECT_LT(now, 30s + step);
    } else {
        EXPECT_EQ(tries, c.held_tries + 1);
    }
}

// The clock moves 20 ms from one try to the next: the 51st is a second after the first, and the
// 1501st 30 seconds.
const TurnCase turn_cases[] = {
    {"TakenAtOnce", 0, platform::Attempt::taken, false, ""},
    {"TakenWithinASecond", 49, platform::Attempt::taken, false, ""},
    {"TakenAfterASecondIsWaitedForAloud", 51, platform::Attempt::taken, true, ""},
    {"TakenJustBeforeTheLimit", 1500, platform::Attempt::taken, true, ""},
    {"HeldOnIsGivenUpAtTheLimit", 1 << 30, platform::Attempt::taken, true, gave_up},
    {"AFailureAtOnceIsGivenBack", 0, platform::Attempt::failed, false, "it failed"},
    {"AFailureAfterWaitingIsGivenBack", 200, platform::Attempt::failed, true, "it failed"},
};

INSTANTIATE_TEST_SUITE_P(Platform, Turns, testing::ValuesIn(turn_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
