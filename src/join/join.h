// The joiner's core: reads four byte-wide Logisim images and writes the 32-bit words they
// hold. It reads and writes the streams it is given and touches no file, console or process
// state.
#pragma once

#include "common/problem.h"
#include "common/streams.h"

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

// Reads the four lane images through and checks them. Each must be a text image that Logisim
// or Logisim-evolution loads into a byte-wide memory: a header line "v2.0" or "v3.0" and its
// tags (a radix "hex" or "raw"; for hex, a size "words" or "bytes" and maybe a style "plain"
// or "addressed"; an order "big-endian" or "little-endian", which changes nothing here),
// then the cells. Raw: values, or COUNT*VALUE runs. Hex words: values with an optional 0x.
// Hex bytes: two hex digits a cell. Addressed lines start "ADDRESS:", the address of their
// first cell, and ignore what follows two blanks. "#" starts a comment in every form; LF,
// CR LF and a lone CR end lines. The lanes may be in different forms. At most max_cells.
Check check(const Lanes& lanes);

// Writes "v2.0 raw" and then `cells` words of eight lower-case hex digits, one a line, word n
// made of cell n of the four lanes (lane 1 the most significant byte, a missing cell 0).
// The lanes are read from where they stand, which must be their start; they should be what
// check() accepted, and a problem found on the way is returned, a failure to write `words`
// under the name `words_name`.
io::Problem join(const Lanes& lanes, std::uint32_t cells, io::Output& words, const std::string& words_name);

}  // namespace lane_join
