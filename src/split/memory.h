// A word image that is a memory as the simulators save it, read by the image forms' reader
// for 32-bit cells: which form a word image is in, and its words.
#pragma once

#include "common/problem.h"
#include "common/streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lane_split {

// The form of a word image, as its header tells it.
enum class Form {
    lines,            // no header of the simulators': one word a line, the header skipped unread
    raw,              // "v2.0 raw": values, which may be one word a line
    memory,           // "v3.0 hex words", or "v3.0 hex bytes" with a byte order: a saved memory
    memory_of_bytes,  // "v3.0 hex bytes" without a byte order: cells of a byte, such as a lane image's
};

// Reads the header at the start of a word image, `start` (its first bytes), and what follows it
// as far as a header needs.
Form form_of(std::string_view start);

// Whether a "v2.0 raw" word image, read from its start, is a memory the simulator saved: every
// data line reads wholly as the simulator's values (hex values, runs COUNT*VALUE, blanks and
// comments), and some line holds what a list of one word a line cannot (a second value, a
// run, or a value of fewer than eight digits).
bool saved_by_simulator(io::Input& word_image);

// The words of a memory, read from its start.
struct Memory {
    std::string words;       // the words, each its eight hex digits, up to the last that is not 0
    io::Problem problem;     // when set, the words must not be used
    std::uint64_t past = 0;  // the line of the first word past `limit` that is not 0, or 0
};

// `words`, each its eight hex digits, as Memory::words holds them.
std::string text_of(const std::vector<std::uint32_t>& words);

// Reads up to `limit` words of a word image of the forms memory or raw, and past those only
// as far as the first word that is not 0: a memory lists all its cells, zeros too.
Memory read_memory(io::Input& word_image, int limit);

}  // namespace lane_split
