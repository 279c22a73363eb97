#include "split/split.h"

#include "common/images.h"
#include "split/word_lines.h"

#include <cstring>

namespace lane_split {
namespace {

// What a character in a word would be to the simulator's image reader, where it is not a
// value: a separator or the start of a comment, which would move every later cell of its
// lane one address down. Null for any other character.
const char* shifting(char c) {
    switch (c) {
        case ' ':
            return "a blank";
        case '\t':
            return "a tab";
        case '\v':
            return "a vertical tab";
        case '\f':
            return "a form feed";
        case '\r':
            return "a carriage return";
        case '#':
            return "a \"#\"";
        default:
            return nullptr;
    }
}

// The four lane images as they are made, each in room for word_limit words.
class LaneTexts {
public:
    LaneTexts() {
        for (auto& lane : text_) {
            lane.resize(io::raw_header_size + 3 * word_limit);
            std::memcpy(&lane[0], io::raw_header_line, io::raw_header_size);
        }
    }

    void add(const Line& line) {
        for (std::size_t k = 0; k < 4; ++k) {
            char* const cell = &text_[k][used_];
            cell[0] = line.text[2 * k];
            cell[1] = line.text[2 * k + 1];
            cell[2] = '\n';
        }
        used_ += 3;
    }

    std::array<std::string, 4> take() {
        for (auto& lane : text_) lane.resize(used_);
        return std::move(text_);
    }

private:
    std::array<std::string, 4> text_;
    std::size_t used_ = io::raw_header_size;
};

io::Problem at_line(std::uint64_t number, std::string reason) {
    return {io::word_image_name, number, std::move(reason)};
}

// Why the line's word cannot be one, or nothing when it can.
std::string refusal(const Line& line) {
    if (line.length() < word_chars) {
        return "a word needs eight characters, this line has " + std::to_string(line.length());
    }
    for (const char c : line.text) {
        if (const char* what = shifting(c)) {
            return io::quote(line.text, word_chars, word_chars) + " is not a word: " + what +
                   " in it would shift its lane in the simulator";
        }
    }
    return "";
}

// Reads what is left of a split line: a second word is warned of, for the first such line.
void finish_line(WordLines& lines, std::uint64_t number, Split& result) {
    Token more;
    if (result.more_words) {
        lines.skip_rest();  // warned of once is enough
    } else if (lines.find_more_words(more)) {
        result.more_words = at_line(
            number, "warning: only the first word of a line is split, and this line holds " + more.quoted() + " too");
    }
}

}  // namespace

Split split(io::Input& word_image) {
    Split result;
    LaneTexts lanes;
    WordLines lines(word_image);
    lines.skip_rest();
    Line line;
    for (std::uint64_t number = 2; lines.read(line = Line()); ++number) {
        if (line.blank) continue;
        if (result.words == word_limit) {
            result.unsplit = at_line(number, "warning: only the first " + std::to_string(word_limit) +
                                                 " words were split; this line and the rest were not read");
            break;
        }
        if (std::string reason = refusal(line); !reason.empty()) {
            result.problem = at_line(number, std::move(reason));
            break;
        }
        lanes.add(line);
        ++result.words;
        if (!line.ended) finish_line(lines, number, result);
    }
    // A read error explains whatever looked wrong before it.
    if (lines.problem()) result.problem = {io::word_image_name, 0, lines.problem().reason};
    result.lanes = lanes.take();
    return result;
}

}  // namespace lane_split
