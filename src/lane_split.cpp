#include "lane_split.h"

#include <istream>
#include <limits>
#include <ostream>

namespace lane_split {
namespace {

using traits = std::istream::traits_type;

constexpr char header[] = "v2.0 raw\n";

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// The start of one line of the word image. Only the first word_chars characters are kept,
// so a line of any length costs the same.
struct Line {
    char text[word_chars] = {};
    int kept = 0;        // characters in text
    bool ended = false;  // the whole line has been read, its terminator included
    bool blank = true;
};

// Skips to the end of the line, stopping early at its first character that is not blank.
void scan_blank_rest(std::istream& in, Line& line) {
    for (;;) {
        const auto c = in.get();
        if (c == traits::eof() || c == '\n') {
            line.ended = true;
            return;
        }
        if (!is_blank(c)) {
            line.blank = false;
            return;
        }
    }
}

// Reads the start of the next line; false when the input holds no more lines.
bool read_line(std::istream& in, Line& line) {
    auto c = traits::eof();
    while (line.kept < word_chars) {
        c = in.get();
        if (c == traits::eof() || c == '\n') break;
        line.text[line.kept++] = traits::to_char_type(c);
        line.blank = line.blank && is_blank(c);
    }
    if (in.bad() || (line.kept == 0 && c == traits::eof())) return false;
    if (line.kept < word_chars) {
        line.ended = true;
    } else {
        const auto next = in.peek();
        line.ended = next == traits::eof() || next == '\n';
        if (line.ended) in.ignore();
    }
    if (line.blank && !line.ended) scan_blank_rest(in, line);
    return !in.bad();
}

// Characters before the terminator, up to word_chars.
int length(const Line& line) {
    const bool cr_ends_it = line.ended && line.kept > 0 && line.text[line.kept - 1] == '\r';
    return cr_ends_it ? line.kept - 1 : line.kept;
}

void write_word(const Line& line, const std::array<std::ostream*, 4>& lanes) {
    for (int k = 0; k < 4; ++k) {
        const char lane_line[3] = {line.text[2 * k], line.text[2 * k + 1], '\n'};
        lanes[k]->write(lane_line, sizeof lane_line);
    }
}

}  // namespace

Split split(std::istream& word_image, const std::array<std::ostream*, 4>& lanes) {
    for (auto* lane : lanes) lane->write(header, sizeof header - 1);
    constexpr auto whole_line = std::numeric_limits<std::streamsize>::max();
    word_image.ignore(whole_line, '\n');

    Split result;
    for (long number = 2;; ++number) {
        Line line;
        if (!read_line(word_image, line)) break;
        if (line.blank) continue;
        if (result.words == word_limit) {
            result.first_unsplit = number;
            break;
        }
        if (length(line) < word_chars) {
            result.short_line = number;
            result.short_length = length(line);
            break;
        }
        write_word(line, lanes);
        ++result.words;
        if (!line.ended) word_image.ignore(whole_line, '\n');
    }
    return result;
}

}  // namespace lane_split
