#include "join/join.h"

#include "common/images.h"

#include <algorithm>
#include <memory>

namespace lane_join {
namespace {

constexpr std::uint32_t block_words = 1 << 12;  // words formatted and written at a time
constexpr std::size_t word_size = 9;            // eight digits and a newline
static_assert(forms::LaneCells::chunk_cells % block_words == 0, "a block of words lies in one chunk of each lane");

// Reads one lane through into `cells`, a chunk at a time. At the most cells a memory holds it
// reads on without keeping anything, to find whether the image lists more.
io::Problem read_lane(io::Input& input, const char* name, forms::Scanner scanner, forms::LaneCells& cells) {
    forms::LaneReader reader(input, name, scanner);
    io::Problem problem = reader.start();
    while (!problem && !reader.ended()) {
        const std::uint32_t first = reader.handed();
        if (first == forms::max_cells) {
            problem = reader.read_cells(forms::CellBuffer{}, forms::to_the_end);
            break;
        }
        const std::uint32_t until = first + forms::LaneCells::chunk_cells;
        problem = reader.read_cells(cells.room(first), until);
        if (reader.handed() < until) break;  // the image ended, or a problem
    }
    cells.keep(reader.handed());
    return problem;
}

// The words' text for block_words words, each line's newline in place from the start.
class WordsText {
public:
    WordsText() : text_(new char[block_words * word_size]) {
        for (std::size_t n = 0; n < block_words; ++n) text_[n * word_size + 8] = '\n';
    }

    // Words made of the first `count` cells at each of `lanes`, lane 1 the most significant byte.
    void format(const std::array<const std::uint8_t*, 4>& lanes, std::uint32_t count, forms::Path path) {
        forms::format_words(lanes, 0, count, text_.get(), word_size, path);
    }

    io::Problem write(io::Output& words, const std::string& name, std::uint32_t count) const {
        io::Problem problem = words.write(text_.get(), count * word_size);
        if (problem) problem.file = name;
        return problem;
    }

private:
    std::unique_ptr<char[]> text_;
};

}  // namespace

Read read_lanes(const Lanes& lanes, forms::Scanner scanner, io::Slabs* slabs) {
    Read result;
    for (std::size_t k = 0; k < 4 && !result.problem; ++k) {
        result.lanes[k] = forms::LaneCells(slabs);
        result.problem = read_lane(*lanes[k], io::lane_names[k], scanner, result.lanes[k]);
        result.cells = std::max(result.cells, result.lanes[k].size());
    }
    return result;
}

io::Problem write_words(const Read& read, io::Output& words, const std::string& words_name, forms::Path path) {
    if (io::Problem problem = words.write(io::raw_header_line, io::raw_header_size)) {
        return {words_name, 0, problem.reason};
    }
    WordsText text;
    std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[4 * block_words]);  // for lanes that end early
    for (std::uint32_t done = 0; done < read.cells; done += block_words) {
        const std::uint32_t count = std::min(read.cells - done, block_words);
        std::array<const std::uint8_t*, 4> lanes{};
        for (std::size_t k = 0; k < 4; ++k) lanes[k] = read.lanes[k].cells(done, count, &scratch[k * block_words]);
        text.format(lanes, count, path);
        if (io::Problem problem = text.write(words, words_name, count)) return problem;
    }
    return {};
}

}  // namespace lane_join
