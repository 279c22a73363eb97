// A word image in Verilog hex as GNU objcopy writes it (`objcopy -O verilog`, the form that
// Verilog's $readmemh reads) and SRecord's srec_cat (`-VMem`, after a "/* ... */" comment line):
// "@ADDRESS" lines, then values separated by blanks. With `--verilog-data-width 4` (srec_cat:
// `-VMem 32`) each value is a word of eight hex digits, the number the processor reads (objcopy
// puts each word's bytes in the ELF file's byte order), and an address counts words. Values of
// another width are bytes, or pairs or eights of them, whose order in a word the file does not
// tell.
#pragma once

#include "common/streams.h"
#include "split/memory.h"

#include <string_view>

namespace lane_split {

// Whether `start`, the start of a word image, is Verilog hex: its first token, past blanks and
// comments ("//" to the line's end, "/* ... */"), is "@" and a hex digit.
bool starts_verilog(std::string_view start);

// Reads the words of a Verilog hex word image from its start, each at its address counted from
// the first address of the file, gaps between sections as zero words; up to `limit` words, and
// past those only as far as the first word that is not 0. Unlike a saved memory, it holds just
// the words of its sections, and zero words at their end are kept. Values of any width but eight
// digits, and an address that goes back, are refused at their line.
Memory read_verilog(io::Input& word_image, int limit);

}  // namespace lane_split
