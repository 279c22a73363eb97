// The lane reader: reads one lane image of any form, a word at a time, by the rules in
// grammar.h, and hands out its cells a batch at a time. Where the fast scanner is on, it
// takes the common shapes of values from the block first.
#pragma once

#include "common/blocks.h"
#include "forms/cells.h"
#include "forms/grammar.h"
#include "forms/header.h"
#include "forms/scanner.h"

#include <cstdint>

namespace forms {

// Whether the fast scanner reads what it can: on, taking shapes many bytes at a time in vector
// code where this build has it; on in portable code alone; or off, the reader reading every
// word itself, the reference that the scanner is compared with.
enum class Scanner { on, portable, off };

// As `until`, reads a whole image: none has a cell at that address.
inline constexpr std::uint32_t to_the_end = max_cells + 1;

// One lane image, read in blocks of its own: only the current block is held, whatever the
// lane's length. Read for a memory of words, a values form hands out words (see
// CellBuffer::words), and a bytes form its bytes, as for a lane.
class LaneReader {
public:
    LaneReader(io::Input& input, const char* name, Scanner scanner, Cells cells = Cells::bytes);

    // Reads the header line, after any blank lines.
    io::Problem start();

    // Hands out the next cells, up to the one before address `until`, into `out`; fewer only at
    // the end of the image or on a problem.
    io::Problem read_cells(CellBuffer out, std::uint32_t until);

    // Cells handed out so far: the address of the next one.
    std::uint32_t handed() const { return handed_; }

    // Whether the image has been read to its end.
    bool ended() const { return ended_; }

    // What the header said, once start() has read it.
    Body body() const { return body_; }
    Order order() const { return order_; }

    // The line read last.
    std::uint64_t line() const { return line_; }

    // Whether every raw value read so far stood alone on its line, with no count: what a list of
    // one word a line holds. A short value alone proves nothing, as a typo makes one, and the
    // simulators' writers put several values on a line in every save of more than one.
    // Told without the scanner.
    bool one_word_a_line() const { return one_word_a_line_; }

private:
    bool scanner_applies() const;
    Cells value_cells() const { return body_ == Body::bytes ? Cells::bytes : cells_; }
    void scan(CellBuffer out, std::uint32_t until);
    void hand_run(CellBuffer out, std::uint32_t until);

    io::Problem check_encoding();
    io::Problem read_header();
    io::Problem read_header_words();
    io::Problem read_next();
    io::Problem skip_separator(unsigned kind);
    bool text_column_cut() const;
    io::Problem skip_indented_line();
    io::Problem decide_style();
    bool first_line_is_addressed();
    io::Problem read_address();
    io::Problem read_raw_value();
    io::Problem read_words_value();
    bool hex_prefix_ahead();
    io::Problem read_digit();
    io::Problem start_run(std::uint32_t count, std::uint32_t value);

    template <typename Word>
    io::Shown read_word(Word& word, Kind last, std::size_t& left);
    template <typename Word>
    io::Shown read_word(Word& word, Kind last);
    void skip_blank_lines();
    void skip_blanks();
    void skip_blanks(std::size_t& left);
    void skip_rest_of_line();
    void end_line();
    int peek() { return in_.peek(); }
    void advance() { ++in_.next; }

    io::Problem fail(std::string reason) const { return fail_at(line_, std::move(reason)); }
    io::Problem fail_at(std::uint64_t line, std::string reason) const;
    // Why the lane could not be read, if it could not.
    io::Problem read_problem() const;

    io::Blocks in_;
    const char* name_;
    Scanner scanner_;
    Cells cells_;
    Body body_ = Body::raw;
    Order order_ = Order::none;
    Style style_ = Style::plain;
    bool at_line_start_ = false;      // on an addressed line, before its address
    std::uint32_t line_address_ = 0;  // the address of the current addressed line's first cell
    AddressPrefix prefix_;            // how the writer's addresses look, once one is read
    bool in_word_ = false;            // bytes forms: past a digit or 0x of the current word
    bool half_ = false;               // bytes forms: high_ waits for the low digit of its byte
    unsigned high_ = 0;
    std::uint64_t half_line_ = 0;
    std::uint32_t handed_ = 0;    // cells handed out
    std::uint32_t run_left_ = 0;  // cells listed after those, all of run_value_, not yet handed out
    std::uint32_t run_value_ = 0;
    std::uint64_t value_line_ = 0;  // the line of the last raw value
    bool one_word_a_line_ = true;
    std::uint64_t line_ = 1;
    bool line_holds_data_ = false;       // an address or a value stands on the current line
    bool line_indented_ = false;         // before the style is known: the line starts with two blanks
    bool first_data_line_read_ = false;  // the first line that holds one has ended
    bool ended_ = false;
};

}  // namespace forms
