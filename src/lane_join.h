// The joiner's core: reads four byte-wide Logisim images and writes the 32-bit words they
// hold, over streams only.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace lane_join {

// Cells in Logisim's largest memory (24 address bits).
inline constexpr std::uint32_t max_cells = std::uint32_t{1} << 24;

// Where a lane image is not in the form, or could not be read.
struct Problem {
    int lane = -1;       // 0 to 3 (data1.hex to data4.hex), or -1 when there is none
    long line = 0;       // 1 for the header; 0 when the lane could not be read
    std::string reason;  // empty when the lane could not be read: the stream's error tells why

    explicit operator bool() const { return lane >= 0; }
};

struct Check {
    std::uint32_t cells = 0;  // cells of the longest lane
    Problem problem;          // the first found, lane 1 first
};

// Reads the four lane images through and checks them. Each must be what Logisim loads into a
// byte-wide memory: the line "v2.0 raw", then values separated by blanks, tabs and line
// ends, each hex digits of either case (at most ff) or COUNT*VALUE, COUNT cells of VALUE
// with COUNT in decimal; "#" starts a comment to the end of its line. At most max_cells.
Check check(const std::array<std::istream*, 4>& lanes);

// Writes "v2.0 raw" and then `cells` words of eight lower-case hex digits, one a line, word n
// made of cell n of the four lanes (lane 1 the most significant byte, a missing cell 0).
// The lanes are read from where they stand, which must be their start; they should be what
// check() accepted, and a problem found on the way is returned.
Problem join(const std::array<std::istream*, 4>& lanes, std::uint32_t cells, std::ostream& words);

}  // namespace lane_join
