// Lines that other tools write where a word image of one word a line holds a word: an
// assembler's or objdump's listing, a hex dump of many digits a line (xxd -p), od's words with
// their offset or the blank it puts before each. Split as words, each would give wrong lanes;
// each is refused with the way to a word image that gives the right ones.
#pragma once

#include <string>

namespace lane_split {

// Why a data line that starts with `start` (its first characters, up to a few dozen, without
// its line end; the whole line where `whole`) is another tool's output rather than a word;
// empty where it is none of those.
std::string tool_output_refusal(const std::string& start, bool whole);

// The same for a line of many hex digits alone, a dump of many bytes a line, which is no header
// either.
std::string dump_refusal(const std::string& start, bool whole);

}  // namespace lane_split
