// The names of the five images and what every image of both tools shares: the "v2.0 raw"
// header and hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace io {

inline constexpr char word_image_name[] = "data.hex";
inline constexpr const char* lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};

// The record of a run of lane_split that is putting its new lane images in place, kept in the
// folder until it is done, for a later run to finish or undo it if it was stopped.
inline constexpr char journal_name[] = ".lane_split.journal";

// The header line of a "v2.0 raw" image with its line end, as both tools write it.
inline constexpr char raw_header_line[] = "v2.0 raw\n";
inline constexpr std::size_t raw_header_size = sizeof raw_header_line - 1;

// Hex digits in the case the tools write them.
inline constexpr char hex_digits[] = "0123456789abcdef";

// Writes `value` at `at` as `count` hex digits, the most significant first.
inline void put_hex(char* at, std::size_t count, std::uint64_t value) {
    for (std::size_t i = count; i-- > 0; value >>= 4) at[i] = hex_digits[value & 0xF];
}

// The value of a hex digit of either case, or -1 for any other character.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::array<bool, 256> make_hex_table() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = hex_value(static_cast<char>(c)) >= 0;
    return table;
}

inline constexpr std::array<bool, 256> hex_table = make_hex_table();

// By table: the splitter asks it of every character of every word.
inline bool is_hex(char c) { return hex_table[static_cast<unsigned char>(c)]; }

}  // namespace io
