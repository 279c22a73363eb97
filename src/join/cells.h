// Cells as the words' text holds them, and where a lane's cells go.
#pragma once

#include "common/images.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lane_join {

// A cell as the two hex digits of its byte, in the order they are written.
using Cell = std::uint16_t;

// The cell whose two hex digits stand at `at`, in lower case: setting 0x20 on a hex digit makes
// a letter lower case and leaves a digit as it is.
inline Cell cell_at(const char* at) {
    Cell cell;
    std::memcpy(&cell, at, sizeof cell);
    return static_cast<Cell>(cell | 0x2020);
}

// Every byte as its cell.
std::array<Cell, 256> make_cells();
inline const std::array<Cell, 256> cells_of_bytes = make_cells();

// Where a lane's cells go: the cell at address `first` at `at`, each next one `stride` bytes
// on, so that each lane fills its own column of the words' text. Nowhere when `at` is null:
// a check only counts the cells.
struct Column {
    char* at = nullptr;
    std::size_t stride = 0;
    std::uint32_t first = 0;

    bool writes() const { return at != nullptr; }

    // Cell number `index` of the column, that is address first + index.
    void put_nth(std::size_t index, Cell cell) const { std::memcpy(at + index * stride, &cell, sizeof cell); }

    void fill(std::uint32_t from, std::uint32_t to, Cell cell) const {
        for (std::uint32_t address = from; address < to; ++address) put_nth(address - first, cell);
    }

    // For a memory of words: each cell its eight hex digits, in lower case.
    void fill_words(std::uint32_t from, std::uint32_t to, std::uint32_t value) const {
        char digits[8];
        for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = io::hex_digits[value & 0xF];
        for (std::uint32_t address = from; address < to; ++address) {
            std::memcpy(at + (address - first) * stride, digits, sizeof digits);
        }
    }
};

}  // namespace lane_join
