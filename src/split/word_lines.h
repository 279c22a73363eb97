// The word image read a line at a time, as the splitter needs it: the start of each line, and
// whether the rest of a line holds another word.
#pragma once

#include "common/blocks.h"
#include "common/images.h"
#include "common/shown.h"
#include "forms/grammar.h"
#include "split/lane_texts.h"

#include <array>
#include <cstring>
#include <string>

namespace lane_split {

// What a blank line holds, and what stands between a line's tokens: blanks, tabs and carriage
// returns.
inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// How far past a line's first word_chars characters the splitter looks to tell what the line is.
inline constexpr int look_ahead = 64;

// The start of one line of the word image. Only the first word_chars characters are kept,
// so a line of any length costs the same.
struct Line {
    char text[word_chars] = {};
    int kept = 0;        // characters in text
    bool ended = false;  // the whole line has been read, its terminator included
    bool plain = false;  // a word of eight characters alone, none of them one that a word may not hold
    bool hex = false;    // with plain: the eight are hex digits
    bool blank = true;   // only blanks, tabs and carriage returns so far, or a comment after them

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

// What a character is to the quick way of taking a line: one that keeps a line from being taken
// so (a line end, or what a word may not hold), and one that is no hex digit.
enum : unsigned char { not_plain = 1, not_hex = 2 };

constexpr std::array<unsigned char, 256> make_plain_classes() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = forms::is_digit(forms::kinds[static_cast<std::size_t>(c)]) ? 0 : not_hex;
    for (const unsigned char c : {'\n', ' ', '\t', '\v', '\f', '\r', '#'}) table[c] |= not_plain;
    return table;
}

inline constexpr std::array<unsigned char, 256> plain_classes = make_plain_classes();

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

    // Reads what is left of the current line, its terminator included; whether that was nothing
    // but the terminator (and a carriage return before it).
    bool line_ends_here();

    // What follows, without reading it: the character after any blanks, within look_ahead
    // characters; '\n' at the end of the input, '\0' where none comes within them.
    char after_blanks();

    // What follows of the current line, up to look_ahead characters and without its line end,
    // without reading it; and whether the line ends within them.
    struct Ahead {
        std::string text;
        bool ends = false;
    };
    Ahead rest_ahead();

    // The next character, or -1 at the end, without reading it.
    int peek() { return in_.peek(); }

    // Whether the next character is a hex digit, without reading it.
    bool hex_digit_follows() { return in_.peek() >= 0 && forms::is_hex_digit(static_cast<char>(in_.peek())); }

    // Why the word image could not be read, if it could not.
    const io::Problem& problem() const { return in_.problem(); }

private:
    // Takes the next line at once if it is the common kind, a word and its line end alone, with
    // no character that a word may not hold, and the current block holds all of it.
    bool take_plain(Line& line) {
        const auto left = in_.end - in_.next;
        if (left < word_chars + 1) return false;
        const char* const start = in_.next;
        unsigned classes = 0;
        for (int i = 0; i < word_chars; ++i) classes |= plain_classes[static_cast<unsigned char>(start[i])];
        if (classes & not_plain) return false;
        int ending = 1;
        if (start[word_chars] == '\r' && left > word_chars + 1) ending = 2;
        if (start[word_chars + ending - 1] != '\n') return false;
        std::memcpy(line.text, start, word_chars);
        line.kept = word_chars;
        line.ended = true;
        line.blank = false;
        line.plain = true;
        line.hex = (classes & not_hex) == 0;
        in_.next = start + word_chars + ending;
        return true;
    }

    bool read_slowly(Line& line);
    bool drop_hex_prefix(Line& line);
    bool take_plain_end(Line& line);
    void scan_blank_rest(Line& line);
    int get();

    io::Blocks in_;
};

}  // namespace lane_split
