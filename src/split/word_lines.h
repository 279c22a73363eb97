// The word image read a line at a time, as the splitter needs it: the start of each line, and
// whether the rest of a line holds another word.
#pragma once

#include "common/blocks.h"
#include "common/shown.h"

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
    int length() const;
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

class WordLines {
public:
    explicit WordLines(io::Input& input);

    // Reads the start of the next line; false when the input holds no more lines.
    bool read(Line& line);

    // Skips what is left of the current line, its terminator included.
    void skip_rest();

    // Reads what is left of the current line, its terminator included, looking for a word or
    // a run that stands after the line's own word, past a blank, and before any comment.
    bool find_more_words(Token& found);

    // Why the word image could not be read, if it could not.
    const io::Problem& problem() const { return in_.problem(); }

private:
    bool take_plain(Line& line);
    void scan_blank_rest(Line& line);
    int get();

    io::Blocks in_;
};

}  // namespace lane_split
