// The joiner's core: reads four byte-wide Logisim images and writes the 32-bit words they
// hold. It reads and writes the streams it is given and touches no file, console or process
// state.
#pragma once

#include "common/fingerprint.h"
#include "common/problem.h"
#include "common/streams.h"
#include "join/grammar.h"
#include "join/reader.h"

#include <array>
#include <cstdint>
#include <string>

namespace lane_join {

using Lanes = std::array<io::Input*, 4>;

struct Check {
    std::uint32_t cells = 0;               // cells of the longest lane
    std::array<io::Fingerprint, 4> lanes;  // what each lane held
    io::Problem problem;                   // the first found, lane 1 first: a lane not in the form, or unreadable
};

// Reads the four lane images through and checks them. Each must be a text image that Logisim
// or Logisim-evolution loads into a byte-wide memory: a header line "v2.0" or "v3.0" and its
// tags (a radix "hex" or "raw"; for hex, a size "words" or "bytes" and maybe a style "plain"
// or "addressed"; an order "big-endian" or "little-endian", which changes nothing here),
// then the cells, as grammar.h has them. The lanes may be in different forms.
Check check(const Lanes& lanes, Scanner scanner = Scanner::on);

// Reads the lanes again from their start and writes "v2.0 raw" and then `checked.cells` words
// of eight lower-case hex digits, one a line, word n made of cell n of the four lanes (lane 1
// the most significant byte, a missing cell 0). The lanes must be what check() accepted: a
// lane that reads otherwise now changed in between, and is the problem, found at the latest
// once every word is written. A failure to write is told under the name `words_name`.
io::Problem join(const Lanes& lanes, const Check& checked, io::Output& words, const std::string& words_name,
                 Scanner scanner = Scanner::on);

}  // namespace lane_join
