#include "lane_split.h"

#include <cstring>

namespace lane_split {
namespace {

constexpr std::size_t block_size = 1 << 14;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// The start of one line of the word image. Only the first word_chars characters are kept,
// so a line of any length costs the same.
struct Line {
    char text[word_chars] = {};
    int kept = 0;        // characters in text
    bool ended = false;  // the whole line has been read, its terminator included
    bool blank = true;
};

// The word image, a line at a time.
class Lines {
public:
    explicit Lines(io::Input& input) : in_(input, block_size) {}

    // Skips what is left of the current line, its terminator included.
    void skip_rest() {
        while (in_.next != in_.end || in_.refill()) {
            const auto size = static_cast<std::size_t>(in_.end - in_.next);
            if (const void* newline = std::memchr(in_.next, '\n', size)) {
                in_.next = static_cast<const char*>(newline) + 1;
                return;
            }
            in_.next = in_.end;
        }
    }

    // Reads the start of the next line; false when the input holds no more lines.
    bool read(Line& line) {
        int c = -1;
        while (line.kept < word_chars) {
            c = get();
            if (c < 0 || c == '\n') break;
            line.text[line.kept++] = static_cast<char>(c);
            line.blank = line.blank && is_blank(c);
        }
        if (line.kept == 0 && c < 0) return false;
        if (line.kept < word_chars) {
            line.ended = true;
        } else {
            const int next = in_.peek();
            line.ended = next < 0 || next == '\n';
            if (next == '\n') ++in_.next;
        }
        if (line.blank && !line.ended) scan_blank_rest(line);
        return true;
    }

    const std::string& error() const { return in_.error(); }

private:
    int get() {
        const int c = in_.peek();
        if (c >= 0) ++in_.next;
        return c;
    }

    // Goes on to the end of a line that is blank so far, stopping early at its first
    // character that is not blank.
    void scan_blank_rest(Line& line) {
        for (;;) {
            const int c = in_.peek();
            if (c < 0 || c == '\n') {
                if (c == '\n') ++in_.next;
                line.ended = true;
                return;
            }
            if (!is_blank(c)) {
                line.blank = false;
                return;
            }
            ++in_.next;
        }
    }

    io::Blocks in_;
};

// Characters before the terminator, up to word_chars.
int length(const Line& line) {
    const bool cr_ends_it = line.ended && line.kept > 0 && line.text[line.kept - 1] == '\r';
    return cr_ends_it ? line.kept - 1 : line.kept;
}

void add_word(const Line& line, std::array<std::string, 4>& lanes) {
    for (std::size_t k = 0; k < 4; ++k) {
        const char lane_line[3] = {line.text[2 * k], line.text[2 * k + 1], '\n'};
        lanes[k].append(lane_line, sizeof lane_line);
    }
}

io::Problem at_line(std::uint64_t number, std::string reason) {
    return {io::word_image_name, number, std::move(reason)};
}

}  // namespace

Split split(io::Input& word_image) {
    Split result;
    for (auto& lane : result.lanes) {
        lane.reserve(sizeof io::raw_header + 3 * word_limit);
        lane.append(io::raw_header).append("\n");
    }
    Lines lines(word_image);
    lines.skip_rest();
    for (std::uint64_t number = 2;; ++number) {
        Line line;
        if (!lines.read(line)) break;
        if (line.blank) continue;
        if (result.words == word_limit) {
            result.unsplit =
                at_line(number, "warning: only the first " + std::to_string(word_limit) + " words were split");
            break;
        }
        if (length(line) < word_chars) {
            result.problem =
                at_line(number, "a word needs eight characters, this line has " + std::to_string(length(line)));
            break;
        }
        add_word(line, result.lanes);
        ++result.words;
        if (!line.ended) lines.skip_rest();
    }
    // A read error explains whatever looked wrong before it.
    if (!lines.error().empty()) result.problem = {io::word_image_name, 0, lines.error()};
    return result;
}

}  // namespace lane_split
