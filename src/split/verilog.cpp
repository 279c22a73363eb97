#include "split/verilog.h"

#include "common/blocks.h"
#include "common/images.h"
#include "common/shown.h"
#include "forms/grammar.h"
#include "split/tool_outputs.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace lane_split {
namespace {

constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 18;

// Digits of a value that is a word.
constexpr std::size_t word_digits = 8;

// The recipes that give a word a value.
constexpr char words_recipe[] =
    "objcopy's \"-O verilog --verilog-data-width 4\" or srec_cat's \"-VMem 32\" (or copy the program's ELF file "
    "to data.hex as it is: \"cp program.elf data.hex\")";

// What ends a token: a blank, a tab or a line end.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The file's tokens, each a run of characters that are neither blanks nor line ends, with
// "//" comments skipped to their line's end and "/* ... */" comments skipped whole.
class Tokens {
public:
    explicit Tokens(io::Input& input) : in_(input, first_block_size, largest_block_size) {}

    // Reads the next token; false at the end of the file, or where it could not be read.
    bool next(io::Shown& token) {
        token = io::Shown();
        skip_space();
        while (in_.peek() >= 0 && !is_space(in_.peek())) {
            token.add(*in_.next++);
        }
        return token.length() > 0;
    }

    // The line of the token read last, counted from 1.
    std::uint64_t line() const { return line_; }

    const io::Problem& problem() const { return in_.problem(); }

private:
    void skip_space() {
        for (int c = in_.peek(); c >= 0; c = in_.peek()) {
            if (c == '/' && comment_ahead('/')) {
                skip_line();
            } else if (c == '/' && comment_ahead('*')) {
                skip_block();
            } else if (is_space(c)) {
                if (c == '\n') ++line_;
                ++in_.next;
            } else {
                return;
            }
        }
    }

    bool comment_ahead(char second) {
        in_.fill_ahead(2);
        return in_.end - in_.next >= 2 && in_.next[1] == second;
    }

    // Skips a "/* ... */" comment, to its end or the file's.
    void skip_block() {
        in_.next += 2;
        for (int c = in_.peek(); c >= 0; c = in_.peek()) {
            ++in_.next;
            if (c == '\n') ++line_;
            if (c == '*' && in_.peek() == '/') {
                ++in_.next;
                return;
            }
        }
    }

    void skip_line() {
        while (in_.peek() >= 0 && in_.peek() != '\n') ++in_.next;
    }

    io::Blocks in_;
    std::uint64_t line_ = 1;
};

// Whether the `count` characters at `digits` are hex digits, at least one.
bool all_hex(const char* digits, std::size_t count) {
    return count > 0 && std::all_of(digits, digits + count, forms::is_hex_digit);
}

// The value of `count` hex digits at `digits`, or -1 where one is no hex digit, or there are none
// or more than an address of 15 digits holds.
std::int64_t hex_number(const char* digits, std::size_t count) {
    if (count > 15 || !all_hex(digits, count)) return -1;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 16 + io::hex_value(digits[i]);
    return value;
}

// Why a value of another width than a word's is refused: a file of bytes, or one of another
// width, or, after words, the end of a section within a word, whose bytes' places in the word
// hang on a byte order that the file does not tell.
std::string width_refusal(const io::Shown& value, bool after_words) {
    const std::string digits =
        value.quoted() + " has " + std::to_string(value.length()) + " hex digits, not a word's 8: ";
    if (after_words) {
        return digits +
               "the section ends within a word: take it as a raw binary, whose last word od fills up with zeros, "
               "with \"objcopy -O binary -j .data program.elf program.bin\" (the section's name in place of .data), "
               "then " +
               od_words;
    }
    if (value.length() % 2 == 0 && value.length() <= 16) {
        return "it is Verilog hex of " + std::to_string(value.length() / 2) +
               "-byte values, not of 32-bit words, and the file does not tell the order of a word's bytes: make it "
               "with " +
               words_recipe;
    }
    return digits + "make the file with " + words_recipe;
}

// The words of the file as they are read, each at its cell.
class Placed {
public:
    explicit Placed(int limit) : limit_(static_cast<std::uint64_t>(limit)) {}

    // Moves to `address`: the first one of the file is cell 0.
    bool move_to(std::uint64_t address) {
        if (!based_) base_ = address;
        based_ = true;
        if (address < base_ + cell_) return false;
        cell_ = address - base_;
        return true;
    }

    // Places a word at the current cell; false once it is a word past the limit that is not 0.
    bool place(std::uint32_t word) {
        based_ = true;
        ++read_;
        const std::uint64_t cell = cell_++;
        if (cell >= limit_) return word == 0;
        if (words_.size() <= cell) words_.resize(static_cast<std::size_t>(cell) + 1, 0);
        words_[static_cast<std::size_t>(cell)] = word;
        return true;
    }

    const std::vector<std::uint32_t>& words() const { return words_; }
    bool any() const { return read_ > 0; }

private:
    std::uint64_t limit_;
    std::vector<std::uint32_t> words_;
    std::uint64_t base_ = 0;
    std::uint64_t cell_ = 0;  // where the next word goes
    bool based_ = false;      // the first address, or the first word, has been read
    std::uint64_t read_ = 0;  // words read
};

io::Problem at_line(std::uint64_t line, std::string reason) { return {io::word_image_name, line, std::move(reason)}; }

// Reads an "@ADDRESS" token into `placed`.
io::Problem read_address(const io::Shown& token, std::uint64_t line, Placed& placed) {
    const std::int64_t address = hex_number(token.text() + 1, token.length() - 1);
    if (address < 0 && all_hex(token.text() + 1, token.length() - 1)) {
        return at_line(line, "the address " + token.quoted() + " has more hex digits than any memory's address: " +
                                 "make the file with " + words_recipe);
    }
    if (address < 0) {
        return at_line(line, token.quoted() + " is not an address of hex digits: make the file with " + words_recipe);
    }
    if (!placed.move_to(static_cast<std::uint64_t>(address))) {
        return at_line(line, "the address " + token.quoted() +
                                 " goes back over words already read: lane_split reads the sections in the order "
                                 "of their addresses, and does not move one");
    }
    return {};
}

}  // namespace

bool starts_verilog(std::string_view start) {
    std::size_t at = 0;
    while (at < start.size()) {
        const std::string_view rest = start.substr(at);
        if (is_space(rest[0])) {
            ++at;
        } else if (rest.substr(0, 2) == "//") {
            at = start.find('\n', at);
        } else if (rest.substr(0, 2) == "/*") {
            at = start.find("*/", at + 2);
            at = at == std::string_view::npos ? at : at + 2;
        } else {
            return rest.size() >= 2 && rest[0] == '@' && forms::is_hex_digit(rest[1]);
        }
    }
    return false;
}

Memory read_verilog(io::Input& word_image, int limit) {
    Memory memory;
    Tokens tokens(word_image);
    Placed placed(limit);
    io::Shown token;
    while (!memory.problem && memory.past == 0 && tokens.next(token)) {
        if (token.text()[0] == '@') {
            memory.problem = read_address(token, tokens.line(), placed);
            continue;
        }
        if (!all_hex(token.text(), token.length())) {
            memory.problem =
                at_line(tokens.line(), token.quoted() + " is not a value of hex digits: make the file with " +
                                           std::string(words_recipe));
        } else if (token.length() != word_digits) {
            memory.problem = at_line(tokens.line(), width_refusal(token, placed.any()));
        } else if (!placed.place(static_cast<std::uint32_t>(hex_number(token.text(), word_digits)))) {
            memory.past = tokens.line();
        }
    }
    if (tokens.problem()) memory.problem = {io::word_image_name, 0, tokens.problem().reason};
    if (!memory.problem) memory.words = text_of(placed.words());
    return memory;
}

}  // namespace lane_split
