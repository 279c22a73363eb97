#include "split/split.h"

#include "common/encoding.h"
#include "common/images.h"
#include "split/word_lines.h"

#include <algorithm>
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
    if (line.plain) return "";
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

// A word of eight hex digits, as a word should be. The quick way of taking a line has told it.
bool is_hex_word(const Line& line) {
    if (line.plain) return line.hex;
    return line.kept == word_chars && std::all_of(line.text, line.text + word_chars, io::is_hex);
}

// Reads the header, line 1, which is skipped; but one that is a word of eight hex digits alone,
// as the first line of a dump without a header is, is warned of.
void read_header(WordLines& lines, Split& result) {
    Line line;
    if (!lines.read(line)) return;
    const bool word = is_hex_word(line);
    if (!line.ended && !word) lines.skip_rest();
    if (word && (line.ended || lines.line_ends_here())) {
        result.header_word = at_line(1, "warning: the first line, " + io::quote(line.text, word_chars, word_chars) +
                                            ", is a word, but the first line is a header and is skipped: add a "
                                            "header line such as \"v2.0 raw\" above it");
    }
}

// Warns of the first word that is not eight hex digits: Logisim will refuse its lane images.
void check_digits(const Line& line, std::uint64_t number, Split& result) {
    if (result.not_hex || is_hex_word(line)) return;
    const char* const other = std::find_if_not(line.text, line.text + word_chars, io::is_hex);
    const std::string word = io::quote(line.text, word_chars, word_chars);
    if (line.text[0] == '0' && (line.text[1] == 'x' || line.text[1] == 'X')) {
        result.not_hex = at_line(number, "warning: " + word + " starts with \"" + std::string(line.text, 2) +
                                             "\": a word is its eight hex digits alone, and this one's lanes are "
                                             "each a byte off");
    } else {
        result.not_hex = at_line(number, "warning: " + word + " holds " + io::quote(other, 1, 1) +
                                             ", which is not a hex digit: Logisim will not load its lane image");
    }
}

// Reads what is left of a split line: a ninth hex digit and a second word are warned of, each
// for the first such line.
void finish_line(WordLines& lines, const Line& line, std::uint64_t number, Split& result) {
    if (!result.ninth_digit && is_hex_word(line) && lines.hex_digit_follows()) {
        result.ninth_digit = at_line(number, "warning: a ninth hex digit follows the word " +
                                                 io::quote(line.text, word_chars, word_chars) +
                                                 ": a word is eight digits, and only those are split");
    }
    Token more;
    if (result.more_words) {
        lines.skip_rest();  // warned of once is enough
    } else if (lines.find_more_words(more)) {
        result.more_words = at_line(
            number, "warning: only the first word of a line is split, and this line holds " + more.quoted() + " too");
    }
}

}  // namespace

std::vector<io::Problem> warnings(const Split& split) {
    std::vector<io::Problem> found;
    for (const io::Problem* warning :
         {&split.header_word, &split.not_hex, &split.ninth_digit, &split.more_words, &split.unsplit, &split.no_words}) {
        if (*warning) found.push_back(*warning);
    }
    // By line; one of the whole file (line 0) last.
    std::stable_sort(found.begin(), found.end(),
                     [](const io::Problem& a, const io::Problem& b) { return a.line - 1 < b.line - 1; });
    return found;
}

std::string summary(int words, const std::string& folder) {
    return "lane_split: " + std::to_string(words) + (words == 1 ? " word of " : " words of ") + io::word_image_name +
           " split into " + io::lane_names[0] + " to " + io::lane_names[3] + " in " + folder;
}

Split split(io::Input& word_image) {
    Split result;
    LaneTexts lanes;
    WordLines lines(word_image);
    if (lines.starts_utf16()) {
        result.problem = {io::word_image_name, 0, io::utf16_refusal};
        return result;
    }
    read_header(lines, result);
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
        check_digits(line, number, result);
        lanes.add(line);
        ++result.words;
        if (!line.ended) finish_line(lines, line, number, result);
    }
    if (result.words == 0) {
        result.no_words = {io::word_image_name, 0, "warning: no word to split: the lane images hold only their header"};
    }
    // A read error explains whatever looked wrong before it.
    if (lines.problem()) result.problem = {io::word_image_name, 0, lines.problem().reason};
    result.lanes = lanes.take();
    return result;
}

}  // namespace lane_split
