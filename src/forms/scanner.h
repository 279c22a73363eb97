// The fast scanner: takes the common shapes of values straight from a block, with no check
// of its own beyond the shape. It accepts a subset of what the lane reader reads, stops at the
// first byte it is not sure of, and never reports a problem: the reader reads whatever it
// leaves, and the tests and the fuzzer run every input both ways and compare.
//
// Its contract with the reader:
// - A scan starts on a token boundary: at the block's start, or where the byte before `at` is
//   not part of the same word as the byte at `at` (the reader has read every word before it
//   whole). It stops on one too.
// - It reads only within [at, end), and stops while fewer than `lookahead` bytes remain, so
//   that whatever it takes (a value with the separator after it, a CR LF, two blanks, an
//   address and its colon) lies whole in the block.
// - It is called only once the style is known, with no run or gap of cells pending, and, on
//   an addressed line, after the line's address.
// Debug builds assert the first two.
#pragma once

#include "forms/cells.h"
#include "forms/vectors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace forms {

// Where a scan is, and how far it may go.
struct Scan {
    const char* block = nullptr;  // the start of the block, for the contract's checks
    const char* at = nullptr;
    const char* end = nullptr;
    std::uint32_t cell = 0;          // the address of the next cell
    std::uint32_t until = 0;         // no cell at or past this address is taken
    std::uint64_t line_ends = 0;     // passed so far
    std::uint32_t line_address = 0;  // of the current addressed line's first cell
    bool at_line_start = false;      // stopped after an addressed line's end, before its address
    Path path = Path::vectors;       // how the shapes taken many bytes at a time are taken
};

// The start of an addressed line as Logisim-evolution's writer makes it: the address in
// lower-case hex digits, as many as the largest address of the memory has, a colon and a
// blank. The scanner compares a line's start with the one expected as a whole, and expects
// each line to start where the one before it ended, as the writer's lines do.
class AddressPrefix {
public:
    // Where the values start when `at` starts with the address `next` written as the last one
    // the reader read (and the values not after two blanks), all before `stop`; null when it
    // does not. Defined here, as the scanner's loop calls it for every line.
    const char* skip(const char* at, const char* stop, std::uint32_t next) {
        // An address too wide for the text would be compared by its last digits only.
        if (width_ == 0 || (std::uint64_t{next} >> (4 * width_)) != 0 ||
            stop - at <= static_cast<std::ptrdiff_t>(sizeof text_)) {
            return nullptr;
        }
        if (number_ != next) expect(next);
        std::uint64_t here;
        std::memcpy(&here, at, sizeof here);
        if ((here & mask_) != text_ || at[width_ + 2] == ' ') return nullptr;
        expect_next_line();
        return at + width_ + 2;
    }

    // Takes the width of an address the reader has read, in characters.
    void learn(std::size_t width);

private:
    // Moves the expected address 16 cells on, a writer's line, in the text: its second last
    // digit up by one. The text is kept in a number and changed by adding to it, so that each
    // line's comparison reads whole what the last change wrote (a byte written into it would
    // stall that read), and its bytes stay in the order they have in memory on any host.
    void expect_next_line() {
        number_ += 16;
        char text[sizeof text_];
        std::memcpy(text, &text_, sizeof text);
        for (std::size_t i = width_ - 1; i-- > 0;) {
            const char digit = text[i];
            const int step = digit == '9' ? 'a' - '9' : digit == 'f' ? '0' - 'f' : 1;
            text_ += static_cast<std::uint64_t>(step) * byte_one_[i];  // no byte carries into the next
            if (digit != 'f') return;
        }
        number_ = ~std::uint64_t{0};  // past the width: written anew when next needed
    }
    void expect(std::uint32_t number);

    std::uint64_t text_ = 0;          // the expected start of a line, its bytes as they lie in memory
    std::uint64_t mask_ = 0;          // which of its bytes are compared
    std::uint64_t byte_one_[8] = {};  // 1 in byte i of the text, for each i
    std::size_t width_ = 0;
    std::uint64_t number_ = 0;  // the address in text_
};

// Values of one or two hex digits, each followed by a blank or a line end, and the blanks
// and line ends between them: the raw and words forms. On addressed lines (`prefix` not null)
// it passes a line end only when the next line's address is the next cell's, written as the
// writer writes it, and stops before two blanks.
void scan_values(Scan& scan, CellBuffer out, AddressPrefix* prefix);

// Pairs of hex digits, two a cell, with nothing between them: the bytes forms.
void scan_pairs(Scan& scan, CellBuffer out);

}  // namespace forms
