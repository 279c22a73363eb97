/*
 * Takes lines apart through one block reader, in_, whose position all the methods share.
 * read_slowly() handles a line that take_plain() declines, keeping up to eight characters of it.
 * Unless ended is set, the position is still within that line, to be finished with skip_rest(),
 * find_more_words() or line_ends_here(); calling one of those after ended is set would consume the
 * next line. after_blanks() and rest_ahead() look ahead and leave the position where it is.
 */
#include "split/word_lines.h"

#include "common/images.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lane_split {
namespace {

constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 18;

}  // namespace

void Token::add(char c) {
    shown_.add(c);
    hex_ = hex_ && forms::is_hex_digit(c);
    if (c == '*' && star_ == 0 && digits_ > 0 && !bad_run_) {
        // The length now counts the '*', so star_ is where the value starts: 2 for "3*ff". A '*'
        // with no count before it, or a second one, falls to the branches below and spoils the
        // run.
        star_ = shown_.length();
    } else if (star_ == 0) {
        bad_run_ = bad_run_ || c < '0' || c > '9';
        ++digits_;
    } else {
        bad_run_ = bad_run_ || !forms::is_hex_digit(c);
    }
}

bool Token::is_word() const { return hex_ && shown_.length() == word_chars; }

bool Token::is_run() const { return star_ > 0 && !bad_run_ && shown_.length() > star_; }

WordLines::WordLines(io::Input& input) : in_(input, first_block_size, largest_block_size) {}

// A line is read as the simulator would read its word: a comment on a line of its own makes it
// blank, and a 0x before a word that goes on past eight characters is no part of it.
bool WordLines::read_slowly(Line& line) {
    // `line` must come in fresh, as kept and blank go on from what it holds.
    int c = -1;
    bool prefix_dropped = false;
    for (;;) {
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
        }
        // "0x12345678" first fills text with "0x123456"; the prefix is dropped, and a second pass
        // adds "78".
        if (prefix_dropped || line.kept < word_chars || !drop_hex_prefix(line)) break;
        prefix_dropped = true;
    }
    // An empty line keeps nothing either, but it ends in a newline, so only the end of the input
    // gives false.
    if (line.kept == 0 && c < 0) return false;
    if (!prefix_dropped && line.kept == word_chars && take_plain_end(line)) return true;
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

// A line read slowly that is as plain as take_plain() would take it, had the block held it all.
bool WordLines::take_plain_end(Line& line) {
    unsigned classes = 0;
    for (const char c : line.text) classes |= plain_classes[static_cast<unsigned char>(c)];
    if (classes & not_plain) return false;
    // A carriage return and its newline may lie in two blocks; both must be in view before either
    // is taken.
    in_.fill_ahead(2);
    const std::ptrdiff_t ending = in_.peek() == '\r' && in_.end - in_.next >= 2 ? 2 : 1;
    if (in_.end - in_.next < ending || in_.next[ending - 1] != '\n') return false;
    in_.next += ending;
    line.ended = true;
    line.blank = false;
    line.plain = true;
    line.hex = (classes & not_hex) == 0;
    return true;
}

bool WordLines::drop_hex_prefix(Line& line) {
    // Without a hex digit as ninth character, "0x123456" stays as it stands.
    if (line.text[0] != '0' || (line.text[1] != 'x' && line.text[1] != 'X') || !hex_digit_follows()) return false;
    std::memmove(line.text, line.text + 2, word_chars - 2);
    line.kept = word_chars - 2;
    return true;
}

char WordLines::after_blanks() {
    in_.fill_ahead(look_ahead);
    const char* const stop = in_.next + std::min<std::ptrdiff_t>(look_ahead, in_.end - in_.next);
    const char* at = in_.next;
    while (at != stop && is_blank(*at)) ++at;
    if (at != stop) return *at;
    // Fewer than look_ahead characters, even after filling, means that the input ends there.
    return stop - in_.next < look_ahead ? '\n' : '\0';
}

WordLines::Ahead WordLines::rest_ahead() {
    // One character more than is returned, so that a line of exactly 64 characters still shows its
    // end at *stop; the test of `left` keeps *stop from being read where the block holds no such
    // character.
    in_.fill_ahead(look_ahead + 1);
    const std::ptrdiff_t left = in_.end - in_.next;
    const char* const stop = in_.next + std::min<std::ptrdiff_t>(look_ahead, left);
    const char* const end = std::find(in_.next, stop, '\n');
    return {std::string(in_.next, end), end != stop || left <= look_ahead || *stop == '\n'};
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
            // Where the line's end closed the token, get() has already taken it, and skip_rest()
            // would swallow the next line.
            if (!line_ends) skip_rest();
            return more;
        }
        if (line_ends) return false;
        token = Token();
    }
}

bool WordLines::line_ends_here() {
    int c = get();
    if (c == '\r') c = get();
    if (c < 0 || c == '\n') return true;
    skip_rest();
    return false;
}

// Goes on to the end of a line that is blank so far, and past a comment there, stopping early
// at its first character that is neither.
void WordLines::scan_blank_rest(Line& line) {
    for (int c = in_.peek(); c >= 0 && c != '\n'; c = in_.peek()) {
        if (c == '#') break;
        if (!is_blank(c)) {
            // The character is left unread and ended stays false, so the rest of the line can
            // still be looked at.
            line.blank = false;
            return;
        }
        ++in_.next;
    }
    if (in_.peek() == '#') {
        skip_rest();
    } else if (in_.peek() == '\n') {
        ++in_.next;
    }
    line.ended = true;
}

int WordLines::get() {
    const int c = in_.peek();
    if (c >= 0) ++in_.next;
    return c;
}

}  // namespace lane_split
