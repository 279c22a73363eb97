#include "split/lines.h"

#include "common/images.h"
#include "forms/grammar.h"
#include "split/tool_outputs.h"
#include "split/word_lines.h"

#include <algorithm>
#include <string>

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

io::Problem at_line(std::uint64_t number, std::string reason) {
    return {io::word_image_name, number, std::move(reason)};
}

io::Problem warning_at(std::uint64_t number, std::string reason) {
    return io::warning(io::word_image_name, number, std::move(reason));
}

// Whether the line's word is hex digits that end at a blank at position `end`, with only
// blanks and maybe a comment after them: a word of fewer than eight digits.
bool short_word(const Line& line, int end, WordLines& lines) {
    if (end == 0 || (line.text[end] != ' ' && line.text[end] != '\t')) return false;
    if (!std::all_of(line.text, line.text + end, forms::is_hex_digit)) return false;
    const char* const rest = std::find_if_not(line.text + end, line.text + line.kept, is_blank);
    if (rest != line.text + line.kept) return *rest == '#';
    const char next = line.ended ? '\n' : lines.after_blanks();
    return next == '#' || next == '\n' || next == '\r';
}

// The first characters of the line, as far as the splitter looks ahead, and whether that is
// the whole line.
WordLines::Ahead start_of(const Line& line, WordLines& lines) {
    const std::string kept(line.text, static_cast<std::size_t>(line.length()));
    if (line.ended) return {kept, true};
    WordLines::Ahead rest = lines.rest_ahead();
    return {kept + rest.text, rest.ends};
}

// Why the word of a line not taken plain cannot be one, or nothing when it can.
std::string refusal(const Line& line, WordLines& lines) {
    const WordLines::Ahead start = start_of(line, lines);
    if (std::string other = tool_output_refusal(start.text, start.ends); !other.empty()) return other;
    if (line.length() < word_chars) {
        return "a word needs eight characters, this line has " + std::to_string(line.length());
    }
    for (int i = 0; i < word_chars; ++i) {
        const char* const what = shifting(line.text[i]);
        if (what == nullptr) continue;
        if (short_word(line, i, lines)) {
            return "a word needs eight hex digits, and " +
                   io::quote(line.text, static_cast<std::size_t>(i), word_chars) + " has " + std::to_string(i);
        }
        return io::quote(line.text, word_chars, word_chars) + " is not a word: " + what +
               " in it would shift its lane in the simulator";
    }
    return "";
}

// A word of eight hex digits, as a word should be. The quick way of taking a line has told it.
bool is_hex_word(const Line& line) {
    if (line.plain) return line.hex;
    return line.kept == word_chars && std::all_of(line.text, line.text + word_chars, forms::is_hex_digit);
}

// Reads the header, line 1, which is skipped; but one that is a word of eight hex digits alone,
// as the first line of a dump without a header is, is warned of, and a dump of many digits a
// line is refused.
void read_header(WordLines& lines, Split& result) {
    Line line;
    if (!lines.read(line)) return;
    const bool word = is_hex_word(line);
    if (word && !line.ended) {
        const WordLines::Ahead start = start_of(line, lines);
        if (std::string dump = dump_refusal(start.text, start.ends); !dump.empty()) {
            result.problem = at_line(1, std::move(dump));
            return;
        }
    }
    if (!line.ended && !word) lines.skip_rest();
    if (word && (line.ended || lines.line_ends_here())) {
        result.header_word = warning_at(1, "the first line, " + io::quote(line.text, word_chars, word_chars) +
                                               ", is a word, but the first line is a header and is skipped: add a "
                                               "header line such as \"v2.0 raw\" above it");
    }
}

// Why a word is not eight hex digits, or nothing when it is: Logisim would not load its lane
// images, so the split stops there.
std::string digits_refusal(const Line& line) {
    if (is_hex_word(line)) return "";
    const bool prefix = forms::starts_hex_prefix(line.text[0], line.text[1]);
    const char* const other =
        std::find_if_not(line.text + (prefix ? 2 : 0), line.text + word_chars, forms::is_hex_digit);
    const std::string word = io::quote(line.text, word_chars, word_chars);
    if (prefix && other == line.text + word_chars) {
        return word + " starts with \"" + std::string(line.text, 2) +
               "\": a word is its eight hex digits alone, and this one has six after it";
    }
    return word + " holds " + io::quote(other, 1, 1) +
           ", which is not a hex digit: Logisim would not load its lane images";
}

// Reads what is left of a split line: a ninth hex digit and a second word are warned of, each
// for the first such line.
void finish_line(WordLines& lines, const Line& line, std::uint64_t number, Split& result) {
    if (!result.ninth_digit && is_hex_word(line) && lines.hex_digit_follows()) {
        result.ninth_digit =
            warning_at(number, "a ninth hex digit follows the word " + io::quote(line.text, word_chars, word_chars) +
                                   ": a word is eight digits, and only those are split");
    }
    Token more;
    if (result.more_words) {
        lines.skip_rest();  // warned of once is enough
    } else if (lines.find_more_words(more)) {
        result.more_words =
            warning_at(number, "only the first word of a line is split, and this line holds " + more.quoted() + " too");
    }
}

// Whether a line may be one of the simulator's values: its start holds nothing but hex digits,
// blanks, the "*" of runs and maybe a comment, and so may what follows it.
bool may_hold_values(const Line& line, WordLines& lines) {
    const auto value_char = [](char c) { return forms::is_hex_digit(c) || is_blank(c) || c == '*'; };
    const char* const comment = std::find(line.text, line.text + line.kept, '#');
    if (!std::all_of(line.text, comment, value_char)) return false;
    if (comment != line.text + line.kept || line.ended) return true;
    const int next = lines.peek();
    return next < 0 || next == '\n' || next == '#' || value_char(static_cast<char>(next));
}

}  // namespace

LinesSplit split_lines(io::Input& word_image) {
    LinesSplit split;
    Split& result = split.split;
    LaneTexts lanes;
    WordLines lines(word_image);
    read_header(lines, result);
    Line line;
    for (std::uint64_t number = 2; !result.problem && lines.read(line = Line()); ++number) {
        if (line.blank) continue;
        // A plain line of hex digits, the common kind, costs no call.
        const bool plain_word = line.plain && line.hex;
        if (!line.plain) split.other_lines = split.other_lines || may_hold_values(line, lines);
        if (lanes.words() == word_limit) {
            result.unsplit = unsplit_at(number);
            break;
        }
        std::string reason = line.plain ? std::string() : refusal(line, lines);
        if (reason.empty() && !plain_word) reason = digits_refusal(line);
        if (!reason.empty()) {
            result.problem = at_line(number, std::move(reason));
            break;
        }
        lanes.add(line.text);
        if (!line.ended) finish_line(lines, line, number, result);
    }
    // A read error explains whatever looked wrong before it.
    if (lines.problem()) result.problem = {io::word_image_name, 0, lines.problem().reason};
    finish(lanes, result);
    return split;
}

Split refused(io::Problem problem) {
    Split result;
    result.problem = std::move(problem);
    return result;
}

void finish(LaneTexts& lanes, Split& result) {
    result.words = lanes.words();
    if (result.words == 0) {
        result.no_words = warning_at(0, "no word to split: the lane images hold only their header");
    }
    result.lanes = lanes.take();
}

io::Problem unsplit_at(std::uint64_t number) {
    return warning_at(number, "only the first " + std::to_string(word_limit) +
                                  " words were split; this line and the rest were not read");
}

}  // namespace lane_split
