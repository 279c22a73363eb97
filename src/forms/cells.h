// Where the lane reader puts the cells it hands out, and the cells of a lane as lane_join
// keeps them until it writes the words.
#pragma once

#include "common/slabs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace forms {

// Where a reader's cells go, the cell at address `first` first: a byte each at `bytes` for
// cells of a byte, a word each at `words` for cells of a word (see Cells). Nowhere when
// neither is set: a reading that only counts the cells.
struct CellBuffer {
    std::uint8_t* bytes = nullptr;
    std::uint32_t* words = nullptr;
    std::uint32_t first = 0;

    bool writes() const { return bytes != nullptr || words != nullptr; }

    // Cell number `index` of the buffer, that is address first + index.
    void put_nth(std::size_t index, std::uint8_t cell) const { bytes[index] = cell; }

    // The cells at addresses `from` to `to`, all `value`.
    void fill_bytes(std::uint32_t from, std::uint32_t to, std::uint8_t value) const {
        std::fill(bytes + (from - first), bytes + (to - first), value);
    }
    void fill_words(std::uint32_t from, std::uint32_t to, std::uint32_t value) const {
        std::fill(words + (from - first), words + (to - first), value);
    }
};

// The cells of one lane, a byte each, kept in chunks: a lane costs the memory its cells take,
// and nothing is copied as it grows. The first chunk comes from the heap, so that a small
// memory costs little; the others from `slabs` where there are any.
class LaneCells {
public:
    static constexpr std::uint32_t chunk_cells = std::uint32_t{1} << 16;
    static_assert(io::Slabs::slab_size % chunk_cells == 0, "a slab holds whole chunks");

    explicit LaneCells(io::Slabs* slabs = nullptr) : slabs_(slabs) {}

    // Room for the cells from address `first`, a multiple of chunk_cells, to the end of its chunk.
    CellBuffer room(std::uint32_t first);

    // Keeps the first `count` cells, of those the room was given for, and drops the rest.
    void keep(std::uint32_t count);

    std::uint32_t size() const { return size_; }

    // The cells from address `first` to `first + count`, all in one chunk: where the lane has
    // them all, in place; otherwise copied to `scratch`, with 0 past the lane's end.
    const std::uint8_t* cells(std::uint32_t first, std::uint32_t count, std::uint8_t* scratch) const;

private:
    std::uint8_t* new_chunk();

    io::Slabs* slabs_;
    std::vector<std::uint8_t*> chunks_;
    std::vector<std::unique_ptr<std::uint8_t[]>> from_heap_;
    std::uint8_t* slab_ = nullptr;  // where the next chunk of the current slab starts
    std::size_t slab_chunks_ = 0;   // chunks left in it
    std::uint32_t size_ = 0;
};

}  // namespace forms
