// The word image read a line at a time, as the splitter needs it: the start of each line, and
// whether the rest of a line holds another word.
#pragma once

#include "common/blocks.h"
#include "common/shown.h"

#include <array>
#include <cstring>

namespace lane_split {

// Characters of a word in the word image, and so of a data line that holds one.
inline constexpr int word_chars = 8;

// The start of one line of the word image. Only the first word_chars characters are kept,
// so a line of any length costs the same.
struct Line {
    char text[word_chars] = {};
    int kept = 0;        // characters in text
    bool ended = false;  // the whole line has been read, its terminator included
    bool blank = true;   // only blanks, tabs and carriage returns so far

    // Characters before the terminator, up to word_chars.
    int length() const {
        const bool cr_ends_it = ended && kept > 0 && text[kept - 1] == '\r';
        return cr_ends_it ? kept - 1 : kept;
    }
};

// A blank-separated token of the rest of a line, told apart as it is read: a word (exactly
// eight hex digits) or a run (COUNT*VALUE, a decimal count and a hex value), as a Logisim
// image of 32-bit words holds them.
class Token {
public:
    void add(char c);
    bool is_word() const;
    bool is_run() const;
    std::string quoted() const { return shown_.quoted(); }

private:
    io::Shown shown_;
    std::size_t digits_ = 0;  // of the count, before any '*'
    std::size_t star_ = 0;    // where the value starts after a '*', or 0
    bool hex_ = true;
    bool bad_run_ = false;
};

// The characters that keep a line from being taken the quick way: line ends, and what a word
// may not hold.
constexpr std::array<bool, 256> make_not_plain() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\n', ' ', '\t', '\v', '\f', '\r', '#'}) table[c] = true;
    return table;
}

inline constexpr std::array<bool, 256> not_plain = make_not_plain();

class WordLines {
public:
    explicit WordLines(io::Input& input);

    // Reads the start of the next line; false when the input holds no more lines. Defined here,
    // so that the common kind of line costs the split loop no call.
    bool read(Line& line) { return take_plain(line) || read_slowly(line); }

    // Skips what is left of the current line, its terminator included.
    void skip_rest();

    // Reads what is left of the current line, its terminator included, looking for a word or
    // a run that stands after the line's own word, past a blank, and before any comment.
    bool find_more_words(Token& found);

    // Why the word image could not be read, if it could not.
    const io::Problem& problem() const { return in_.problem(); }

private:
    // Takes the next line at once if it is the common kind, a word and its line end alone, with
    // no character that a word may not hold, and the current block holds all of it.
    bool take_plain(Line& line) {
        const auto left = in_.end - in_.next;
        if (left < word_chars + 1) return false;
        const char* const start = in_.next;
        for (int i = 0; i < word_chars; ++i) {
            if (not_plain[static_cast<unsigned char>(start[i])]) return false;
        }
        int ending = 1;
        if (start[word_chars] == '\r' && left > word_chars + 1) ending = 2;
        if (start[word_chars + ending - 1] != '\n') return false;
        std::memcpy(line.text, start, word_chars);
        line.kept = word_chars;
        line.ended = true;
        line.blank = false;
        in_.next = start + word_chars + ending;
        return true;
    }

    bool read_slowly(Line& line);
    void scan_blank_rest(Line& line);
    int get();

    io::Blocks in_;
};

}  // namespace lane_split
