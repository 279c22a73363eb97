// A word image in Verilog hex as GNU objcopy writes it (`objcopy -O verilog`, the form that
// Verilog's $readmemh reads): "@ADDRESS" lines, then values separated by blanks. With
// `--verilog-data-width 4` each value is a word of eight hex digits, the number the processor
// reads (objcopy puts each word's bytes in the ELF file's byte order), and an address counts
// words. Without it each value is a byte, whose order in a word the file does not tell.
#pragma once

#include "common/streams.h"
#include "split/memory.h"

namespace lane_split {

// Whether the word image starts as objcopy's Verilog hex does: with "@" and a hex digit.
bool starts_verilog(io::Input& word_image);

// Reads the words of a Verilog hex word image from its start, each at its address counted from
// the first address of the file, gaps between sections as zero words; up to `limit` words, and
// past those only as far as the first word that is not 0. Unlike a saved memory, it holds just
// the words of its sections, and zero words at their end are kept. Values of any width but eight digits,
// and an address that goes back, are refused at their line.
Memory read_verilog(io::Input& word_image, int limit);

}  // namespace lane_split
