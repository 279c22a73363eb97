// Byte-wide memories as Logisim-evolution's Save Image... writes them, in each of its text
// layouts, for the tests: what its writer gives, lane_join must read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace logisim_evolution {

enum class Layout {
    words_addressed,  // the dialog's default
    words_plain,
    bytes_addressed_big,
    bytes_addressed_little,
    bytes_plain_big,
    bytes_plain_little,
    raw,  // "v2.0 raw", written as Logisim 2.7 writes it
};

// Each layout: a name for the tests, and the header line the writer gives it.
struct LayoutInfo {
    Layout layout;
    const char* name;
    const char* header;
};

inline constexpr LayoutInfo layouts[] = {
    {Layout::words_addressed, "WordsAddressed", "v3.0 hex words addressed"},
    {Layout::words_plain, "WordsPlain", "v3.0 hex words plain"},
    {Layout::bytes_addressed_big, "BytesAddressedBigEndian", "v3.0 hex bytes addressed big-endian"},
    {Layout::bytes_addressed_little, "BytesAddressedLittleEndian", "v3.0 hex bytes addressed little-endian"},
    {Layout::bytes_plain_big, "BytesPlainBigEndian", "v3.0 hex bytes plain big-endian"},
    {Layout::bytes_plain_little, "BytesPlainLittleEndian", "v3.0 hex bytes plain little-endian"},
    {Layout::raw, "Raw", "v2.0 raw"},
};

inline const char* header_of(Layout layout) {
    for (const LayoutInfo& info : layouts) {
        if (info.layout == layout) return info.header;
    }
    return "";
}

// How many cells the image of `cells` lists: every one, but raw drops the zeros at the end
// (and keeps one cell of a memory that holds only zeros).
inline std::size_t listed_cells(const std::vector<unsigned char>& cells, Layout layout) {
    if (layout != Layout::raw) return cells.size();
    std::size_t listed = cells.size();
    while (listed > 1 && cells[listed - 1] == 0) --listed;
    return listed;
}

inline std::string hex(unsigned number, int width = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, number);
    return text;
}

// Logisim 2.7's "v2.0 raw" body: eight values a line, runs of four or more as COUNT*VALUE,
// values without leading zeros.
inline std::string raw_body(const std::vector<unsigned char>& cells) {
    std::string text;
    int on_line = 0;
    for (std::size_t n = 0, listed = listed_cells(cells, Layout::raw); n < listed;) {
        std::size_t run = 1;
        while (n + run < listed && cells[n + run] == cells[n]) ++run;
        if (run < 4) run = 1;
        text += (run >= 4 ? std::to_string(run) + "*" : "") + hex(cells[n]);
        n += run;
        text += ++on_line % 8 == 0 ? "\n" : " ";
    }
    if (on_line % 8 != 0) text.back() = '\n';
    return text;
}

// The image of a memory holding `cells` in `layout`, exactly as the writer lays it out: the
// header, then every cell, 16 values a line for words and 32 cells of two digits, not
// separated, for bytes; an addressed line starts with the address of its first cell, as
// many lower-case digits as the largest address has, a colon and a blank. Lines end with LF.
inline std::string image_of(const std::vector<unsigned char>& cells, Layout layout) {
    std::string text = std::string(header_of(layout)) + "\n";
    if (layout == Layout::raw) return text + raw_body(cells);
    const bool words = layout == Layout::words_addressed || layout == Layout::words_plain;
    const bool addressed = layout == Layout::words_addressed || layout == Layout::bytes_addressed_big ||
                           layout == Layout::bytes_addressed_little;
    const std::size_t per_line = words ? 16 : 32;
    const int width = static_cast<int>(hex(static_cast<unsigned>(std::max<std::size_t>(cells.size(), 1) - 1)).size());
    for (std::size_t n = 0; n < cells.size(); ++n) {
        const bool first = n % per_line == 0;
        if (first && addressed) text += hex(static_cast<unsigned>(n), width) + ": ";
        if (!first && words) text += " ";
        text += hex(cells[n], 2);
        if (n % per_line == per_line - 1 || n + 1 == cells.size()) text += "\n";
    }
    return text;
}

}  // namespace logisim_evolution
