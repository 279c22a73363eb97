// The pieces of the text images that Logisim and Logisim-evolution save, each written once:
// what a character is, separators and line ends, the text column of addressed lines, an
// address, a value of each form, and a run. The lane reader reads every form with these; the
// fast scanner accepts a subset of the same and leaves the rest to the reader.
#pragma once

#include "common/images.h"
#include "common/shown.h"

#include <array>
#include <cstdint>
#include <string>

namespace forms {

// Cells in Logisim's largest memory (24 address bits).
inline constexpr std::uint32_t max_cells = std::uint32_t{1} << 24;

// What a memory's cells are: bytes, as a lane image holds them, or 32-bit words, as a word
// image does. The forms are read alike for both; a value must fit its cell.
enum class Cells { bytes, words };

// Hex digits of a cell.
inline int cell_digits(Cells cells) { return cells == Cells::bytes ? 2 : 8; }
inline std::uint64_t largest_value(Cells cells) { return cells == Cells::bytes ? 0xFF : 0xFFFFFFFF; }

// Past the largest value of any cell and the largest address: where numbers saturate.
inline constexpr std::uint64_t past_any_number = std::uint64_t{1} << 32;

// What a character is to the images: a hex digit's value (0 to 15), or one of these. Their
// order matters: the separators come first, then what ends a header word (`image_end` stands
// for the end of the image), then what ends a value, then what ends an address.
enum Kind : unsigned char { space = 16, tab, lf, cr, image_end, comment, colon, star, other };

constexpr int end_of_image = -1;

constexpr std::array<unsigned char, 256> make_kinds() {
    std::array<unsigned char, 256> kinds{};
    for (auto& kind : kinds) kind = other;
    for (int c = 0; c < 256; ++c) {
        const int value = io::hex_value(static_cast<char>(c));
        if (value >= 0) kinds[static_cast<std::size_t>(c)] = static_cast<unsigned char>(value);
    }
    kinds[' '] = space;
    kinds['\t'] = tab;
    kinds['\n'] = lf;
    kinds['\r'] = cr;
    kinds['#'] = comment;
    kinds[':'] = colon;
    kinds['*'] = star;
    return kinds;
}

inline constexpr std::array<unsigned char, 256> kinds = make_kinds();

// The kind of a character, or `image_end` for end_of_image.
inline unsigned kind_of(int c) {
    return c == end_of_image ? unsigned{image_end} : kinds[static_cast<unsigned char>(c)];
}

inline unsigned kind_at(const char* at) { return kinds[static_cast<unsigned char>(*at)]; }

// The byte whose two hex digits stand at `at`.
inline std::uint8_t byte_at(const char* at) { return static_cast<std::uint8_t>(kind_at(at) << 4 | kind_at(at + 1)); }

constexpr bool is_digit(unsigned kind) { return kind < 16; }

// The same, of one character, for the readers that take characters one at a time.
inline bool is_hex_digit(char c) { return is_digit(kind_at(&c)); }

// Blanks and tabs separate words within a line.
inline bool is_blank(unsigned kind) { return kind == space || kind == tab; }
inline bool is_blank_char(char c) { return is_blank(kind_at(&c)); }

// A line ends with LF, CR LF or a CR alone, as both simulators read them. A CR is one line end
// with the LF after it, if one follows.
inline bool is_line_end(unsigned kind) { return kind == lf || kind == cr; }
inline bool line_end_goes_on(char first, char next) { return first == '\r' && next == '\n'; }

// A blank, a tab or a line end.
inline bool is_separator(unsigned kind) { return kind - space <= cr - space; }

// Whether `kind` ends a word that ends at kinds up to `last`: a header word at `image_end`, a value
// at `comment`, an address at `colon`.
inline bool ends_word(unsigned kind, Kind last) { return kind - space <= unsigned{last} - space; }

// On an addressed line, two blanks in a row (spaces: a tab is one separator, however many)
// start a text column that Logisim-evolution's reader cuts off to the line's end: its writer
// leaves room for one there. The cut comes before anything else of the line, so a line that
// starts with two blanks is cut off whole. It applies to every line of hex bytes addressed,
// and to every line of hex words addressed but its first data line (a line with more than
// blanks and a comment), as Logisim-evolution reads them.
inline bool starts_text_column(char c, int next) { return c == ' ' && next == ' '; }

// Blanks that Logisim's readers take for a separator and the lane reader does not, so that they
// are not taken for part of a word unawares.
inline bool is_other_blank(char c) { return c == '\v' || c == '\f'; }

// What a word holds that the simulator reads as the tools do not: its low bits, a sign and
// other blanks, so that a message can say how the simulator would read it.
class WordFacts {
public:
    void add(char c, unsigned kind) {
        if (is_digit(kind)) low_ = low_ * 16 + kind;  // wraps, keeping the low 32 bits
        other_blank_ = other_blank_ || is_other_blank(c);
    }

    // Why `shown` is not the value of a cell of `cells`, or nothing: `hex` says whether it is
    // one, `large` whether it does not fit in the cell, `sign` the sign before its digits, if any.
    std::string refusal(const io::Shown& shown, bool hex, bool large, char sign, Cells cells) const;

private:
    std::uint32_t low_ = 0;
    bool other_blank_ = false;
};

// A word of hex digits with an optional 0x or 0X: an address, or a value of the words forms.
// Its number saturates at past_any_number.
class HexWord {
public:
    void add(char c);
    // False when the word is not hex: a character that is no digit, or no digit at all.
    bool is_hex() const { return ok_ && digits_ > 0; }
    std::uint64_t number() const { return number_; }
    // Why the word cannot be a value of the words forms for a cell of `cells`, or nothing when
    // it can.
    std::string value_refusal(const io::Shown& shown, Cells cells) const;

private:
    std::uint64_t number_ = 0;
    std::size_t read_ = 0, digits_ = 0;
    bool ok_ = true;
    WordFacts facts_;
};

// A value of the raw form: VALUE, hex without a prefix, or COUNT*VALUE, COUNT cells of VALUE
// with COUNT in decimal. The count saturates just above max_cells.
class RawWord {
public:
    void add(char c);
    // Why the word is not a raw value, or nothing when it is one that fits a cell of `cells`.
    std::string refusal(const io::Shown& shown, Cells cells) const;
    std::uint32_t count() const { return star_ ? count_ : 1; }
    bool is_run() const { return star_; }
    std::uint32_t value() const { return static_cast<std::uint32_t>(value_); }

private:
    std::uint32_t count_ = 0;
    std::uint64_t value_ = 0;  // saturating at past_any_number
    char sign_ = 0;            // a + or - before the digits of a value without a count
    bool star_ = false, count_ok_ = true, value_ok_ = true, digits_ = false;
    WordFacts facts_;
};

// Messages of the forms' rules, each said in one place.
inline constexpr char too_many_cells[] = "more than 16777216 cells, the most a Logisim memory holds";
inline constexpr char odd_digits[] = "an odd number of hex digits: two make a byte";
inline constexpr char indented_line[] =
    "an addressed line may not start with two blanks: Logisim-evolution skips such a line";
std::string not_a_hex_digit(char c);
std::string not_a_hex_address(const io::Shown& shown);
std::string no_colon_after(const io::Shown& address);
std::string no_blank_after_colon(const io::Shown& address);
inline constexpr char no_address[] = "no address before the \":\"";
std::string address_goes_back(const io::Shown& address);

// The byte order tags of a bytes form change nothing for byte-wide cells: a cell is two hex
// digits, the high one first, and a word of them may start with 0x.
inline bool starts_hex_prefix(char c, int next) { return c == '0' && (next == 'x' || next == 'X'); }

}  // namespace forms
