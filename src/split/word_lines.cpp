#include "split/word_lines.h"

#include "common/encoding.h"
#include "common/images.h"

#include <cstring>

namespace lane_split {
namespace {

constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 18;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

void Token::add(char c) {
    shown_.add(c);
    hex_ = hex_ && io::is_hex(c);
    if (c == '*' && star_ == 0 && digits_ > 0 && !bad_run_) {
        star_ = shown_.length();
    } else if (star_ == 0) {
        bad_run_ = bad_run_ || c < '0' || c > '9';
        ++digits_;
    } else {
        bad_run_ = bad_run_ || !io::is_hex(c);
    }
}

bool Token::is_word() const { return hex_ && shown_.length() == word_chars; }

bool Token::is_run() const { return star_ > 0 && !bad_run_ && shown_.length() > star_; }

WordLines::WordLines(io::Input& input)
    : in_(input, first_block_size, largest_block_size, io::Blocks::Fingerprinting::off) {}

// A line is read as the simulator would read its word: a comment on a line of its own makes it
// blank, and a 0x before the word is no part of it.
bool WordLines::read_slowly(Line& line) {
    int c = -1;
    while (line.kept < word_chars) {
        c = get();
        if (c < 0 || c == '\n') break;
        if (c == '#' && line.blank) {
            skip_rest();
            line.ended = true;
            return true;
        }
        line.text[line.kept++] = static_cast<char>(c);
        line.blank = line.blank && is_blank(c);
        if (line.kept == 2) skip_hex_prefix(line);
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

// Forgets a 0x or 0X that starts the line, when a hex digit follows it.
void WordLines::skip_hex_prefix(Line& line) {
    if (line.text[0] == '0' && (line.text[1] == 'x' || line.text[1] == 'X') && hex_digit_follows()) line.kept = 0;
}

char WordLines::after_blanks(bool digits) {
    in_.fill_ahead(io::encoding_bytes);
    const char* at = in_.next;
    while (digits && at != in_.end && io::is_hex(*at)) ++at;
    while (at != in_.end && is_blank(*at)) ++at;
    return at != in_.end ? *at : '\n';
}

void WordLines::skip_rest() {
    while (in_.next != in_.end || in_.refill()) {
        const auto size = static_cast<std::size_t>(in_.end - in_.next);
        if (const void* newline = std::memchr(in_.next, '\n', size)) {
            in_.next = static_cast<const char*>(newline) + 1;
            return;
        }
        in_.next = in_.end;
    }
}

bool WordLines::find_more_words(Token& found) {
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

bool WordLines::starts_utf16() {
    in_.fill_ahead(io::encoding_bytes);
    return io::looks_utf16(in_.next, static_cast<std::size_t>(in_.end - in_.next));
}

bool WordLines::line_ends_here() {
    int c = get();
    if (c == '\r') c = get();
    if (c < 0 || c == '\n') return true;
    skip_rest();
    return false;
}

// Goes on to the end of a line that is blank so far, stopping early at its first character
// that is not blank.
void WordLines::scan_blank_rest(Line& line) {
    for (int c = in_.peek(); c >= 0 && c != '\n'; c = in_.peek()) {
        if (!is_blank(c)) {
            line.blank = false;
            return;
        }
        ++in_.next;
    }
    if (in_.peek() == '\n') ++in_.next;
    line.ended = true;
}

int WordLines::get() {
    const int c = in_.peek();
    if (c >= 0) ++in_.next;
    return c;
}

}  // namespace lane_split
