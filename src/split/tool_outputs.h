// What other tools write where a student may take it for a word image: objcopy's and srec_cat's
// other output formats, hex dumps, listings, binary files, and the simulators' own saves that are
// no text of words. Split as words, each would give wrong lanes, or lanes that the simulator will
// not load; each is told by its own marks and refused with the way to a word image that gives
// the right ones.
#pragma once

#include "split/word_image.h"

#include <string>

namespace lane_split {

// Each of these tells the form by the start of the image, before any of it is split.
bool is_binary(const Start& start);             // NUL bytes, or no line end in its first kilobytes
bool is_escaped_ascii(const Start& start);      // Logisim-evolution's "ASCII bytes with escapes"
bool is_intel_hex(const Start& start);          // ":" records
bool is_s_records(const Start& start);          // Motorola S-records
bool is_ascii_hex(const Start& start);          // srec_cat -Ascii_Hex: STX, then "$A"
bool is_mif(const Start& start);                // a Memory Initialization File (srec_cat -MIF)
bool is_vhdl(const Start& start);               // VHDL (srec_cat -VHdl)
bool is_c_array(const Start& start);            // a C array (srec_cat -C-Array, xxd -i)
bool is_dump_with_offsets(const Start& start);  // od, hexdump, hexdump -C, xxd: an offset, then values
bool is_raw_bytes(const Start& start);          // a "v2.0 raw" memory of bytes, as srec_cat -LOGisim writes

// The way from a binary of the program's bytes to one word a line, for either byte order: od's
// command, quoted, which reads program.bin.
extern const char od_words[];

// The refusals of those forms, each with its way out.
extern const char binary_refusal[];
extern const char escaped_ascii_refusal[];
extern const char intel_hex_refusal[];
extern const char s_records_refusal[];
extern const char ascii_hex_refusal[];
extern const char mif_refusal[];
extern const char vhdl_refusal[];
extern const char c_array_refusal[];
extern const char dump_refusal_text[];
extern const char raw_bytes_refusal[];

// Why a data line that starts with `start` (its first characters, up to a few dozen, without
// its line end; the whole line where `whole`) is another tool's output rather than a word:
// a listing's address, objdump's own lines, od's offset or the blank it puts before each word,
// a dump of many hex digits a line; empty where it is none of those.
std::string tool_output_refusal(const std::string& start, bool whole);

// The same for a line of many hex digits alone, a dump of many bytes a line, which is no header
// either.
std::string dump_refusal(const std::string& start, bool whole);

}  // namespace lane_split
