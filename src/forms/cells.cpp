/*
 * Hands out a lane's memory a chunk at a time for a reader to fill, then gives the cells back by
 * address. room() must be called for each chunk in turn, then keep() with the number filled; until
 * then cells() takes the lane for empty.
 */
#include "forms/cells.h"

#include <cassert>
#include <cstring>

namespace forms {

CellBuffer LaneCells::room(std::uint32_t first) {
    assert(first % chunk_cells == 0 && first / chunk_cells == chunks_.size());
    chunks_.push_back(new_chunk());
    return CellBuffer{chunks_.back(), nullptr, first};
}

// Not cleared: the reader writes every cell it hands out, and only those are kept.
std::uint8_t* LaneCells::new_chunk() {
    if (slab_chunks_ == 0 && !chunks_.empty() && slabs_ != nullptr) {
        slab_ = slabs_->slab();
        slab_chunks_ = slab_ != nullptr ? io::Slabs::slab_size / chunk_cells : 0;
    }
    if (slab_chunks_ == 0) {
        from_heap_.emplace_back(new std::uint8_t[chunk_cells]);
        return from_heap_.back().get();
    }
    --slab_chunks_;
    std::uint8_t* const chunk = slab_;
    slab_ += chunk_cells;
    return chunk;
}

void LaneCells::keep(std::uint32_t count) {
    size_ = count;
    // Rounds up, so 65537 cells keep two chunks; a count past the room given would add null ones.
    chunks_.resize((std::size_t{count} + chunk_cells - 1) / chunk_cells);
}

const std::uint8_t* LaneCells::cells(std::uint32_t first, std::uint32_t count, std::uint8_t* scratch) const {
    const std::size_t chunk = first / chunk_cells, offset = first % chunk_cells;
    assert(offset + count <= chunk_cells);
    if (first + count <= size_) return chunks_[chunk] + offset;
    // At size 70000, 16 cells from 69996 give 4 held and 12 zeros.
    const std::uint32_t held = first < size_ ? size_ - first : 0;
    if (held > 0) std::memcpy(scratch, chunks_[chunk] + offset, held);
    std::memset(scratch + held, 0, count - held);
    return scratch;
}

}  // namespace forms
