// lane_join: joins the lane images "data1.hex" to "data4.hex" back into 32-bit words, written
// to standard output as a word image. This file owns everything that touches files or the
// console.
#include "lane_join.h"

#include <ext/stdio_filebuf.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

namespace {

constexpr std::array<const char*, 4> lane_names = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};

// Large writes: a join of 2^24 words is 151 MB.
constexpr std::size_t output_buffer_size = 1 << 16;

int fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "lane_join: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

std::string errno_reason() { return errno != 0 ? std::strerror(errno) : "input/output error"; }

int report(const lane_join::Problem& problem) {
    const std::string name = lane_names[problem.lane];
    if (problem.reason.empty()) return fail(name, errno_reason());
    return fail(name + ":" + std::to_string(problem.line), problem.reason);
}

}  // namespace

int main() {
    // Binary: a carriage return is a separator like a blank, on every host.
    std::array<std::ifstream, 4> files;
    std::array<std::istream*, 4> lanes{};
    for (int k = 0; k < 4; ++k) {
        files[k].open(lane_names[k], std::ios::binary);
        if (!files[k].is_open()) return fail(lane_names[k], errno_reason());
        lanes[k] = &files[k];
    }

    // Every lane is checked through before the first word is written, so that a bad image
    // gives a message and no output at all.
    errno = 0;
    const lane_join::Check check = lane_join::check(lanes);
    if (check.problem) return report(check.problem);
    for (int k = 0; k < 4; ++k) {
        files[k].clear();
        if (!files[k].seekg(0)) return fail(lane_names[k], errno_reason());
    }

    __gnu_cxx::stdio_filebuf<char> output(1, std::ios::out, output_buffer_size);
    std::ostream words(&output);
    if (const lane_join::Problem problem = lane_join::join(lanes, check.cells, words)) return report(problem);
    errno = 0;
    if (!words.flush() || output.close() == nullptr) return fail("standard output", errno_reason());
    return 0;
}
