#include "join/join.h"

#include "common/images.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace lane_join {
namespace {

constexpr std::uint32_t chunk_cells = 1 << 12;  // cells taken from each lane at a time
constexpr std::size_t word_size = 9;            // eight digits and a newline

// What a lane that reads otherwise the second time is: one that changed while it was read.
io::Problem changed(std::size_t k, const io::Problem& seen) {
    if (seen && seen.line == 0) return seen;  // it could not be read: that says more
    return {io::lane_names[k], 0,
            "it changed while lane_join read it: the words written before this message are not to be used; "
            "run lane_join again"};
}

// The words' text for chunk_cells words, each lane writing its two digits of every word
// straight into it.
class WordsText {
public:
    WordsText() : text_(new char[chunk_cells * word_size]) {
        for (std::size_t n = 0; n < chunk_cells; ++n) text_[n * word_size + 8] = '\n';
    }

    Column column(std::size_t k, std::uint32_t first) const { return {text_.get() + 2 * k, word_size, first}; }

    io::Problem write(io::Output& words, const std::string& name, std::uint32_t count) const {
        io::Problem problem = words.write(text_.get(), count * word_size);
        if (problem) problem.file = name;
        return problem;
    }

private:
    std::unique_ptr<char[]> text_;
};

using Readers = std::array<std::optional<LaneReader>, 4>;

io::Problem start_again(const Lanes& lanes, Readers& readers, Scanner scanner) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (io::Problem problem = lanes[k]->rewind()) return {io::lane_names[k], 0, problem.reason};
        readers[k].emplace(*lanes[k], io::lane_names[k], scanner);
        if (io::Problem problem = readers[k]->start()) return changed(k, problem);
    }
    return {};
}

// Reads each lane to its end, which must hold no more cells, and compares it with what
// check() read.
io::Problem finish(Readers& readers, const Check& checked) {
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t handed = readers[k]->handed();
        const io::Problem problem = readers[k]->read_cells(Column{}, to_the_end);
        if (problem || readers[k]->handed() != handed || readers[k]->fingerprint() != checked.lanes[k]) {
            return changed(k, problem);
        }
    }
    return {};
}

}  // namespace

Check check(const Lanes& lanes, Scanner scanner) {
    Check result;
    for (std::size_t k = 0; k < 4; ++k) {
        LaneReader reader(*lanes[k], io::lane_names[k], scanner);
        result.problem = reader.start();
        if (!result.problem) result.problem = reader.read_cells(Column{}, to_the_end);
        if (result.problem) return result;
        result.cells = std::max(result.cells, reader.handed());
        result.lanes[k] = reader.fingerprint();
    }
    return result;
}

io::Problem join(const Lanes& lanes, const Check& checked, io::Output& words, const std::string& words_name,
                 Scanner scanner) {
    Readers readers;
    if (io::Problem problem = start_again(lanes, readers, scanner)) return problem;
    if (io::Problem problem = words.write(io::raw_header_line, io::raw_header_size)) {
        return {words_name, 0, problem.reason};
    }
    const WordsText text;
    for (std::uint32_t done = 0; done < checked.cells;) {
        const std::uint32_t until = std::min(checked.cells, done + chunk_cells);
        for (std::size_t k = 0; k < 4; ++k) {
            const Column column = text.column(k, done);
            if (io::Problem problem = readers[k]->read_cells(column, until)) return changed(k, problem);
            column.fill(std::max(readers[k]->handed(), done), until, cells_of_bytes[0]);  // a lane that has ended
        }
        if (io::Problem problem = text.write(words, words_name, until - done)) return problem;
        done = until;
    }
    return finish(readers, checked);
}

}  // namespace lane_join
