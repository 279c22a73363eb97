#include "split/memory.h"

#include "common/images.h"
#include "join/reader.h"

#include <algorithm>
#include <memory>

namespace lane_split {
namespace {

using lane_join::Body;
using lane_join::Column;
using lane_join::LaneReader;
using lane_join::Order;

constexpr std::size_t word_chars = 8, byte_chars = 2;

LaneReader reader_of(io::Input& word_image) {
    return LaneReader(word_image, io::word_image_name, lane_join::Scanner::off, lane_join::Cells::words);
}

// The cells a reader hands out for a word: one word of a values form, or the four bytes of a
// bytes form.
std::uint32_t cells_a_word(const LaneReader& reader) { return reader.body() == Body::bytes ? 4 : 1; }
std::size_t cell_chars(const LaneReader& reader) { return reader.body() == Body::bytes ? byte_chars : word_chars; }

// The bytes of a bytes form made words: byte k of each four is the word's most significant
// one first in big-endian order, last in little-endian.
std::string words_of_bytes(const std::string& bytes, Order order) {
    std::string words(bytes.size(), '0');
    for (std::size_t word = 0; word < words.size(); word += word_chars) {
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t from = order == Order::big_endian ? k : 3 - k;
            std::copy_n(&bytes[word + from * byte_chars], byte_chars, &words[word + k * byte_chars]);
        }
    }
    return words;
}

bool all_zero(const char* digits, std::size_t size) {
    return std::all_of(digits, digits + size, [](char c) { return c == '0'; });
}

// The line of the first cell after those read that is not 0, read a cell at a time; 0 when
// there is none.
std::uint64_t first_not_zero(LaneReader& reader, io::Problem& problem) {
    char cell[word_chars];
    const std::size_t size = cell_chars(reader);
    while (!reader.ended()) {
        const std::uint32_t at = reader.handed();
        problem = reader.read_cells(Column{cell, size, at}, at + 1);
        if (problem) return 0;
        if (reader.handed() > at && !all_zero(cell, size)) return reader.line();
    }
    return 0;
}

}  // namespace

Form form_of(io::Input& word_image) {
    LaneReader reader = reader_of(word_image);
    if (reader.start()) return Form::lines;
    if (reader.body() == Body::raw) return Form::raw;
    if (reader.body() == Body::bytes && reader.order() == Order::none) return Form::memory_of_bytes;
    return Form::memory;
}

bool saved_by_simulator(io::Input& word_image) {
    LaneReader reader = reader_of(word_image);
    if (reader.start() || reader.read_cells(Column{}, lane_join::to_the_end)) return false;
    return !reader.one_word_a_line();
}

Memory read_memory(io::Input& word_image, int limit) {
    Memory memory;
    LaneReader reader = reader_of(word_image);
    if ((memory.problem = reader.start())) return memory;
    const std::size_t size = cell_chars(reader);
    const std::uint32_t cells = static_cast<std::uint32_t>(limit) * cells_a_word(reader);
    std::string text(cells * size, '0');
    if ((memory.problem = reader.read_cells(Column{&text[0], size, 0}, cells))) return memory;
    if (reader.body() == Body::bytes) text = words_of_bytes(text, reader.order());
    std::size_t used = text.size();
    while (used > 0 && all_zero(&text[used - word_chars], word_chars)) used -= word_chars;
    text.resize(used);
    memory.words = std::move(text);
    memory.past = first_not_zero(reader, memory.problem);
    return memory;
}

}  // namespace lane_split
