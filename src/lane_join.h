// The joiner's core: reads four byte-wide Logisim images and writes the 32-bit words they
// hold. It reads and writes the streams it is given and touches no file, console or process
// state.
#pragma once

#include "image_io.h"

#include <array>
#include <cstdint>

namespace lane_join {

// Cells in Logisim's largest memory (24 address bits).
inline constexpr std::uint32_t max_cells = std::uint32_t{1} << 24;

using Lanes = std::array<io::Input*, 4>;

struct Check {
    std::uint32_t cells = 0;  // cells of the longest lane
    io::Problem problem;      // the first found, lane 1 first: a lane not in the form, or unreadable
};

// Reads the four lane images through and checks them. Each must be what Logisim loads into a
// byte-wide memory: the line "v2.0 raw", then values separated by blanks, tabs and line
// ends, each hex digits of either case (at most ff) or COUNT*VALUE, COUNT cells of VALUE
// with COUNT in decimal; "#" starts a comment to the end of its line. At most max_cells.
Check check(const Lanes& lanes);

// Writes "v2.0 raw" and then `cells` words of eight lower-case hex digits, one a line, word n
// made of cell n of the four lanes (lane 1 the most significant byte, a missing cell 0).
// The lanes are read from where they stand, which must be their start; they should be what
// check() accepted, and a problem found on the way is returned, a failure to write `words`
// under the name `words_name`.
io::Problem join(const Lanes& lanes, std::uint32_t cells, io::Output& words, const std::string& words_name);

}  // namespace lane_join
