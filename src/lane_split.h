// The splitter's core: turns a word image into four lane images, over streams only.
#pragma once

#include <array>
#include <iosfwd>

namespace lane_split {

// The most words the tool splits. It has always stopped at 1021, and the memories and
// scripts of its users are sized for that.
inline constexpr int word_limit = 1021;

// Characters of a word in the word image, and so of a data line that holds one.
inline constexpr int word_chars = 8;

// What a split found. Line numbers count the word image's lines from 1 (the header).
struct Split {
    int words = 0;           // words written to each of the four lanes
    long short_line = 0;     // a data line too short to hold a word, or 0; nothing after it was read
    int short_length = 0;    // characters on that line, its terminator not counted
    long first_unsplit = 0;  // the first data line left out because of word_limit, or 0
};

// Writes the "v2.0 raw" header to each lane, then, for every data line of `word_image`,
// characters 2k-1 and 2k of its word to lane k (lanes[0] is the most significant byte).
// The first line is the header and is skipped unread. Blank lines (only blanks, tabs and
// carriage returns) are skipped; a line holds a word from its first column, and whatever
// follows its eighth character is ignored. A carriage return before a line feed belongs to
// the terminator. Stops at a short line, at the end of the input, at a read error (the
// stream's badbit tells) or on finding a word beyond word_limit. Checks no write: the
// caller looks at the lane streams.
Split split(std::istream& word_image, const std::array<std::ostream*, 4>& lanes);

}  // namespace lane_split
