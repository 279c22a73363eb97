// An Input read a block at a time, for the cores' own scanning loops.
#pragma once

#include "common/problem.h"
#include "common/streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace io {

// [next, end) is what is left of the current block. A scanner reads it directly and moves
// `next` on; it may look ahead only within [next, end), and must leave `next` where the
// byte-at-a-time reader can go on. A long input is read in ever larger blocks, up to `largest`:
// fewer reads for it, while a short one costs no more memory than one small block.
class Blocks {
public:
    Blocks(Input& input, std::size_t first_size, std::size_t largest);

    const char* next = nullptr;
    const char* end = nullptr;

    // Reads the next block; false at the end of the input or on a problem, which problem()
    // tells.
    bool refill();

    // Moves what is left of the block to its start and reads on until it holds `wanted` bytes
    // (at most a block), the block is full, or the input ends: a look ahead, for a reader that
    // cannot go back.
    void fill_ahead(std::size_t wanted = SIZE_MAX);

    // The next byte, or -1 at the end of the input (or on a problem).
    int peek() {
        if (next == end && !refill()) return -1;
        return static_cast<unsigned char>(*next);
    }

    // Why the input could not be read, if it could not.
    const Problem& problem() const { return problem_; }

    // Blocks read so far: a pointer into the block stays good while this stays the same.
    std::size_t blocks() const { return blocks_; }

    // Where the current block starts.
    const char* block() const { return block_.get(); }

    // Goes back to the start of the input, to read it again.
    Problem restart();

private:
    // Reads into the room after `end`; false at the end of the input or on a problem.
    bool read_more();

    Input& input_;
    std::size_t size_;
    std::size_t largest_;
    std::size_t read_ = 0;           // bytes read since the start
    std::size_t blocks_ = 0;         // refills since the start
    std::unique_ptr<char[]> block_;  // not cleared: only what a read fills is used
    Problem problem_;
    bool ended_ = false;  // nothing more is read once the input has ended or failed
};

}  // namespace io
