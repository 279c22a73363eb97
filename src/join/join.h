// The joiner's core: reads four byte-wide Logisim images and writes the 32-bit words they
// hold. It reads and writes the streams it is given and touches no file, console or process
// state.
#pragma once

#include "common/problem.h"
#include "common/streams.h"
#include "forms/cells.h"
#include "forms/reader.h"
#include "forms/vectors.h"

#include <array>
#include <cstdint>
#include <string>

namespace lane_join {

using Lanes = std::array<io::Input*, 4>;

// The four lanes, each read once.
struct Read {
    std::array<forms::LaneCells, 4> lanes;  // their cells
    std::uint32_t cells = 0;                // cells of the longest lane
    io::Problem problem;                    // the first found, lane 1 first: a lane not in the form, or unreadable
};

// Reads the four lane images through, each once, and keeps their cells. Each must be a text
// image that Logisim or Logisim-evolution loads into a byte-wide memory: a header line "v2.0"
// or "v3.0" and its tags (a radix "hex" or "raw"; for hex, a size "words" or "bytes" and maybe
// a style "plain" or "addressed"; an order "big-endian" or "little-endian", which changes
// nothing here), then the cells, as forms/grammar.h has them. The lanes may be in different forms.
// Once a lane is found wrong, the lanes after it are not read. The cells past each lane's first
// chunk are kept in `slabs` where it gives any, which must outlast the result.
Read read_lanes(const Lanes& lanes, forms::Scanner scanner = forms::Scanner::on, io::Slabs* slabs = nullptr);

// Writes "v2.0 raw" and then `read.cells` words of eight lower-case hex digits, one a line,
// word n made of cell n of the four lanes (lane 1 the most significant byte, a missing cell
// 0), from lanes that read_lanes() found good. A failure to write is told under the name
// `words_name`.
io::Problem write_words(const Read& read, io::Output& words, const std::string& words_name,
                        forms::Path path = forms::Path::vectors);

}  // namespace lane_join
