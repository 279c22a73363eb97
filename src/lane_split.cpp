#include "lane_split.h"

#include <cstring>

namespace lane_split {
namespace {

constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 18;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

// The characters that keep a line from being taken the quick way: line ends, and what a word
// may not hold.
constexpr std::array<bool, 256> make_not_plain() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\n', ' ', '\t', '\v', '\f', '\r', '#'}) table[c] = true;
    return table;
}

constexpr std::array<bool, 256> not_plain = make_not_plain();

// One blank-separated token of the rest of a line, told apart as it is read: a word (exactly
// eight hex digits) or a run (COUNT*VALUE, a decimal count and a hex value), as a Logisim
// image of 32-bit words holds them.
class Token {
public:
    void add(char c) {
        if (length_ < max_shown) text_[length_] = c;
        ++length_;
        hex_ = hex_ && is_hex(c);
        if (c == '*' && star_ == 0 && digits_ > 0 && !bad_run_) {
            star_ = length_;
        } else if (star_ == 0) {
            bad_run_ = bad_run_ || c < '0' || c > '9';
            ++digits_;
        } else {
            bad_run_ = bad_run_ || !is_hex(c);
        }
    }

    bool is_word() const { return hex_ && length_ == word_chars; }
    bool is_run() const { return star_ > 0 && !bad_run_ && length_ > star_; }
    std::string quoted() const { return io::quote(text_, length_, max_shown); }

private:
    static constexpr std::size_t max_shown = 24;
    char text_[max_shown] = {};
    std::size_t length_ = 0;
    std::size_t digits_ = 0;  // of the count, before any '*'
    std::size_t star_ = 0;    // where the value starts after a '*', or 0
    bool hex_ = true;
    bool bad_run_ = false;
};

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
    explicit Lines(io::Input& input) : in_(input, first_block_size, largest_block_size) {}

    // Reads what is left of the current line, its terminator included, looking for a word or
    // a run that stands after the line's own word, past a blank, and before any comment.
    bool find_more_words(Token& found) {
        if (in_.peek() != ' ' && in_.peek() != '\t') {
            skip_rest();
            return false;
        }
        Token token;
        for (int c = get();; c = get()) {
            const bool line_ends = c < 0 || c == '\n';
            if (!line_ends && c != '#' && !is_blank(c)) {
                token.add(static_cast<char>(c));
                continue;
            }
            const bool more = token.is_word() || token.is_run();
            if (more) found = token;
            if (more || c == '#') {
                if (!line_ends) skip_rest();
                return more;
            }
            if (line_ends) return false;
            token = Token();
        }
    }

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

    // Takes the next line at once if it is the common kind, a word and its line end alone,
    // with no character that a word may not hold, and the current block holds all of it.
    bool take_plain(Line& line) {
        const auto left = in_.end - in_.next;
        if (left < word_chars + 1) return false;
        const char* at = in_.next;
        for (int i = 0; i < word_chars; ++i) {
            if (not_plain[static_cast<unsigned char>(at[i])]) return false;
        }
        int ending = 1;
        if (at[word_chars] == '\r' && left > word_chars + 1) ending = 2;
        if (at[word_chars + ending - 1] != '\n') return false;
        std::memcpy(line.text, at, word_chars);
        line.kept = word_chars;
        line.ended = true;
        line.blank = false;
        in_.next = at + word_chars + ending;
        return true;
    }

    // Reads the start of the next line; false when the input holds no more lines.
    bool read(Line& line) {
        if (take_plain(line)) return true;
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

// The four lane images as they are made, each in room for word_limit words.
class LaneTexts {
public:
    LaneTexts() {
        for (auto& lane : text_) {
            lane.resize(header_size + 3 * word_limit);
            std::memcpy(&lane[0], io::raw_header, header_size - 1);
            lane[header_size - 1] = '\n';
        }
    }

    void add(const Line& line) {
        for (std::size_t k = 0; k < 4; ++k) {
            char* at = &text_[k][used_];
            at[0] = line.text[2 * k];
            at[1] = line.text[2 * k + 1];
            at[2] = '\n';
        }
        used_ += 3;
    }

    std::array<std::string, 4> take() {
        for (auto& lane : text_) lane.resize(used_);
        return std::move(text_);
    }

private:
    static constexpr std::size_t header_size = sizeof io::raw_header;  // its newline in the place of the NUL
    std::array<std::string, 4> text_;
    std::size_t used_ = header_size;
};

io::Problem at_line(std::uint64_t number, std::string reason) {
    return {io::word_image_name, number, std::move(reason)};
}

// Why the line's word cannot be one, or nothing when it can.
std::string refusal(const Line& line) {
    if (length(line) < word_chars) {
        return "a word needs eight characters, this line has " + std::to_string(length(line));
    }
    for (const char c : line.text) {
        if (const char* what = shifting(c)) {
            return io::quote(line.text, word_chars, word_chars) + " is not a word: " + what +
                   " in it would shift its lane in the simulator";
        }
    }
    return "";
}

}  // namespace

Split split(io::Input& word_image) {
    Split result;
    LaneTexts lanes;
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
        if (std::string reason = refusal(line); !reason.empty()) {
            result.problem = at_line(number, std::move(reason));
            break;
        }
        lanes.add(line);
        ++result.words;
        if (line.ended) continue;
        Token more;
        if (result.more_words) {
            lines.skip_rest();  // warned of once is enough
        } else if (lines.find_more_words(more)) {
            result.more_words =
                at_line(number, "warning: only the first word of a line is split, and this line holds " +
                                    more.quoted() + " too");
        }
    }
    // A read error explains whatever looked wrong before it.
    if (!lines.error().empty()) result.problem = {io::word_image_name, 0, lines.error()};
    result.lanes = lanes.take();
    return result;
}

}  // namespace lane_split
