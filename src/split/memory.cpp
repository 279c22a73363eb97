#include "split/memory.h"

#include "common/images.h"
#include "forms/reader.h"

#include <vector>

namespace lane_split {
namespace {

using forms::Body;
using forms::CellBuffer;
using forms::LaneReader;
using forms::Order;

LaneReader reader_of(io::Input& word_image) {
    return LaneReader(word_image, io::word_image_name, forms::Scanner::off, forms::Cells::words);
}

// The words that the cells of a bytes form make: byte k of each four is the word's most
// significant one first in big-endian order, last in little-endian.
std::vector<std::uint32_t> words_of_bytes(const std::vector<std::uint8_t>& bytes, Order order) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t n = 0; n < words.size(); ++n) {
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t from = order == Order::big_endian ? k : 3 - k;
            words[n] = words[n] << 8 | bytes[4 * n + from];
        }
    }
    return words;
}

// The first `count` words of the image.
io::Problem read_words(LaneReader& reader, std::uint32_t count, std::vector<std::uint32_t>& words) {
    words.assign(count, 0);
    if (reader.body() != Body::bytes) return reader.read_cells(CellBuffer{nullptr, words.data(), 0}, count);
    std::vector<std::uint8_t> bytes(std::size_t{count} * 4);
    io::Problem problem = reader.read_cells(CellBuffer{bytes.data(), nullptr, 0}, count * 4);
    words = words_of_bytes(bytes, reader.order());
    return problem;
}

// The line of the first cell after those read that is not 0, read a cell at a time; 0 when
// there is none.
io::Result<std::uint64_t> first_not_zero(LaneReader& reader) {
    std::uint8_t byte = 0;
    std::uint32_t word = 0;
    while (!reader.ended()) {
        const std::uint32_t at = reader.handed();
        if (io::Problem problem = reader.read_cells(CellBuffer{&byte, &word, at}, at + 1)) return {0, problem};
        if (reader.handed() > at && (byte != 0 || word != 0)) return {reader.line(), {}};
    }
    return {0, {}};
}

}  // namespace

std::string text_of(const std::vector<std::uint32_t>& words) {
    std::string text(words.size() * 8, '0');
    for (std::size_t n = 0; n < words.size(); ++n) io::put_hex(&text[n * 8], 8, words[n]);
    return text;
}

Form form_of(std::string_view start) {
    io::BytesInput word_image(start.data(), start.size());
    LaneReader reader = reader_of(word_image);
    if (reader.start()) return Form::lines;
    if (reader.body() == Body::raw) return Form::raw;
    if (reader.body() == Body::bytes && reader.order() == Order::none) return Form::memory_of_bytes;
    return Form::memory;
}

bool saved_by_simulator(io::Input& word_image) {
    LaneReader reader = reader_of(word_image);
    if (reader.start() || reader.read_cells(CellBuffer{}, forms::to_the_end)) return false;
    return !reader.one_word_a_line();
}

Memory read_memory(io::Input& word_image, int limit) {
    Memory memory;
    LaneReader reader = reader_of(word_image);
    if ((memory.problem = reader.start())) return memory;
    std::vector<std::uint32_t> words;
    if ((memory.problem = read_words(reader, static_cast<std::uint32_t>(limit), words))) return memory;
    // A memory lists all its cells: those after its last word that is not 0 are left out.
    while (!words.empty() && words.back() == 0) words.pop_back();
    memory.words = text_of(words);
    io::Result<std::uint64_t> past = first_not_zero(reader);
    memory.past = past.value;
    memory.problem = std::move(past.problem);
    return memory;
}

}  // namespace lane_split
