/*
 * Builds the table from byte to cell, high nibble first: 0x3a becomes the digits "3" and "a".
 */
#include "join/cells.h"

#include "common/images.h"

namespace lane_join {

std::array<Cell, 256> make_cells() {
    std::array<Cell, 256> cells{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char pair[2] = {io::hex_digits[byte >> 4], io::hex_digits[byte & 0xF]};
        cells[byte] = cell_at(pair);
    }
    return cells;
}

}  // namespace lane_join
