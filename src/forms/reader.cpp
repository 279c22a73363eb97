#include "forms/reader.h"

#include "common/encoding.h"
#include "forms/grammar.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

namespace forms {
namespace {

constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 16;

// No header is longer than a few words. A longer first line is not read to its end, which for
// a file that is no image may be far.
constexpr std::size_t longest_header = 4096;

// The name of a character that Logisim-evolution trims from a header line, or takes for a blank
// in it, where the lane reader does not; null for any other.
const char* odd_blank_name(char c) {
    if (c == '\v') return "a vertical tab (\\x0b)";
    if (c == '\f') return "a form feed (\\x0c)";
    if (c == '\0') return "a NUL byte (\\x00)";
    return nullptr;
}

// Why the header line at [line, end) is refused, where it starts with a version once such
// characters are taken for blanks, and holds one; empty where it does not.
std::string odd_blank_in_header(const char* line, const char* end) {
    const char* const stop = std::find(line, end, '\n');
    const char* const odd = std::find_if(line, stop, [](char c) { return odd_blank_name(c) != nullptr; });
    if (odd == stop) return "";
    const char* at = line;
    while (at != stop && (*at == ' ' || *at == '\t' || odd_blank_name(*at) != nullptr)) ++at;
    if (stop - at < 4 || (std::memcmp(at, "v2.0", 4) != 0 && std::memcmp(at, "v3.0", 4) != 0)) return "";
    return std::string("the header line holds ") + odd_blank_name(*odd) +
           ", which Logisim-evolution takes for a blank there: save the header with spaces alone between its words";
}

// A word whose characters need no look but the one a message gives them.
struct AnyWord {
    void add(char) {}
};

}  // namespace

LaneReader::LaneReader(io::Input& input, const char* name, Scanner scanner, Cells cells)
    : in_(input, first_block_size, largest_block_size), name_(name), scanner_(scanner), cells_(cells) {}

io::Problem LaneReader::start() {
    if (io::Problem problem = check_encoding()) return problem;
    if (io::Problem problem = read_header()) return problem;
    if (peek() != end_of_image) end_line();
    return {};
}

io::Problem LaneReader::read_cells(CellBuffer out, std::uint32_t until) {
    while (handed_ < until) {
        if (run_left_ > 0) {
            hand_run(out, until);
            continue;
        }
        if (ended_) break;
        if (scanner_applies()) {
            scan(out, std::min(until, max_cells));
            if (handed_ == until) break;
        }
        if (io::Problem problem = read_next()) return problem;
    }
    return {};
}

// Not before the form of the lines is known, an address is read or the zeros before a line's
// first cell are handed out, nor after half a byte; and for byte cells alone.
bool LaneReader::scanner_applies() const {
    return scanner_ != Scanner::off && value_cells() == Cells::bytes && style_ != Style::undecided && !at_line_start_ &&
           handed_ >= line_address_ && !half_;
}

void LaneReader::scan(CellBuffer out, std::uint32_t until) {
    Scan scan;
    scan.block = in_.block();
    scan.at = in_.next;
    scan.end = in_.end;
    scan.cell = handed_;
    scan.until = until;
    scan.line_address = line_address_;
    scan.path = scanner_ == Scanner::on ? Path::vectors : Path::portable;
    if (body_ == Body::bytes) {
        scan_pairs(scan, out);
        in_word_ = in_word_ || scan.cell > handed_;
    } else {
        scan_values(scan, out, style_ == Style::addressed ? &prefix_ : nullptr);
        at_line_start_ = scan.at_line_start;
    }
    in_.next = scan.at;
    handed_ = scan.cell;
    line_ += scan.line_ends;
    line_address_ = scan.line_address;
    if (scan.line_ends > 0) {  // the scanner passes only the ends of lines that hold values
        first_data_line_read_ = true;
        line_holds_data_ = !at_line_start_;
    }
}

void LaneReader::hand_run(CellBuffer out, std::uint32_t until) {
    const std::uint32_t take = std::min(run_left_, until - handed_);
    if (out.writes() && value_cells() == Cells::words) {
        out.fill_words(handed_, handed_ + take, run_value_);
    } else if (out.writes()) {
        out.fill_bytes(handed_, handed_ + take, static_cast<std::uint8_t>(run_value_));
    }
    handed_ += take;
    run_left_ -= take;
}

// Text in another encoding than the one-byte ones that both simulators read is told for what
// it is, rather than as no header.
io::Problem LaneReader::check_encoding() {
    in_.fill_ahead(io::encoding_bytes);
    const auto size = static_cast<std::size_t>(in_.end - in_.next);
    if (io::looks_utf16(in_.next, size)) return fail_at(0, io::utf16_refusal);
    if (io::starts_utf8_mark(in_.next, size)) return fail(utf8_mark);
    return {};
}

// A header line that reads as none for a vertical tab, a form feed or a NUL in it is told by
// that character, which Logisim-evolution trims or takes for a blank there.
io::Problem LaneReader::read_header() {
    skip_blank_lines();
    in_.fill_ahead(longest_header);
    const char* const line = in_.next;
    const std::size_t blocks = in_.blocks();
    io::Problem problem = read_header_words();
    if (!problem || in_.blocks() != blocks) return problem;
    std::string reason = odd_blank_in_header(line, in_.end);
    return reason.empty() ? problem : fail_at(problem.line, std::move(reason));
}

io::Problem LaneReader::read_header_words() {
    std::size_t left = longest_header;
    AnyWord any;
    if (!is_version(read_word(any, image_end, left))) return fail(no_header);
    Header header;
    for (skip_blanks(left); left > 0 && !ends_word(kind_of(peek()), image_end); skip_blanks(left)) {
        const io::Shown tag = read_word(any, image_end, left);
        if (const std::string reason = header.take(tag); !reason.empty()) return fail(reason);
    }
    if (left == 0) return fail(header_too_long);
    if (const std::string reason = header.missing(); !reason.empty()) return fail(reason);
    body_ = header.body();
    order_ = header.order();
    style_ = header.style();
    at_line_start_ = style_ == Style::addressed;
    return {};
}

// Reads the next word, separator or comment, whichever stands next. Cells a value lists become
// the run that read_cells() hands out.
io::Problem LaneReader::read_next() {
    assert(run_left_ == 0);
    const int c = peek();
    const unsigned kind = kind_of(c);
    if (ends_word(kind, comment)) {
        // A byte's digits may stand apart in plain bytes, but not past the end.
        if (half_ && (c == end_of_image || style_ == Style::addressed)) return fail_at(half_line_, odd_digits);
        if (c == end_of_image) {
            ended_ = true;
            return read_problem();
        }
        return skip_separator(kind);
    }
    line_holds_data_ = true;
    if (style_ == Style::undecided) return decide_style();
    if (at_line_start_) return read_address();
    // The zeros before an addressed line's first cell come with its first digit: a bytes word's
    // 0x alone lists no cell, and so no zeros before one, as Logisim-evolution reads it.
    if (handed_ < line_address_ && !(body_ == Body::bytes && hex_prefix_ahead())) {
        return start_run(line_address_ - handed_, 0);
    }
    if (body_ == Body::raw) return read_raw_value();
    if (body_ == Body::words) return read_words_value();
    return read_digit();
}

io::Problem LaneReader::skip_separator(unsigned kind) {
    in_word_ = false;
    if (kind == comment) {
        skip_rest_of_line();
        return {};
    }
    if (is_line_end(kind)) {
        end_line();
        return {};
    }
    const char blank = static_cast<char>(peek());
    advance();
    const bool column = starts_text_column(blank, peek());
    line_indented_ = line_indented_ || (column && style_ == Style::undecided);
    if (!column || !text_column_cut()) return {};
    if (at_line_start_) return skip_indented_line();
    skip_rest_of_line();
    return {};
}

bool LaneReader::text_column_cut() const {
    return style_ == Style::addressed && (body_ == Body::bytes || first_data_line_read_);
}

// A line whose two blanks come before anything else: Logisim-evolution cuts it off whole. That
// is nothing to a line of only blanks and a comment, and refused where words follow.
io::Problem LaneReader::skip_indented_line() {
    skip_blanks();
    if (!ends_word(kind_of(peek()), comment)) return fail(indented_line);
    return {};
}

// The first line is looked at within the block, filled as far as it goes; a longer one is read
// to its end and then the image again from its start, now knowing its style. The blanks before
// the line's first value were passed before its style was known: where that style cuts lines at
// two blanks, a line that starts with them is the indented line it would have been refused as.
io::Problem LaneReader::decide_style() {
    in_.fill_ahead();
    const char* const first_line = in_.next;
    const std::size_t blocks = in_.blocks();
    const Style decided = first_line_is_addressed() ? Style::addressed : Style::plain;
    if (in_.blocks() == blocks) {
        in_.next = first_line;
    } else {
        if (in_.restart()) {
            ended_ = true;
            return read_problem();
        }
        line_ = 1;
        line_holds_data_ = false;
        line_indented_ = false;
        if (io::Problem problem = start()) return problem;
    }
    style_ = decided;
    at_line_start_ = style_ == Style::addressed;
    if (line_indented_ && text_column_cut()) return fail(indented_line);
    return {};
}

// A hex header without a style is addressed when the first line that holds a value has a colon
// before any comment, as Logisim-evolution decides it.
bool LaneReader::first_line_is_addressed() {
    for (unsigned kind = kind_of(peek()); kind != colon; kind = kind_of(peek())) {
        if (is_line_end(kind) || kind == image_end || kind == comment) return false;
        advance();
    }
    return true;
}

// "ADDRESS:" at the start of an addressed line: hex, with an optional 0x, the address of the
// line's first cell, then its colon, attached or after blanks (but not after the two that cut
// the line off), then a blank or the line's end.
io::Problem LaneReader::read_address() {
    HexWord address;
    const io::Shown shown = read_word(address, colon);
    if (shown.length() == 0) return fail(no_address);
    if (!address.is_hex()) return fail(not_a_hex_address(shown));
    int c = peek();
    while (is_blank(kind_of(c))) {
        advance();
        const int next = peek();
        if (text_column_cut() && starts_text_column(static_cast<char>(c), next)) break;
        c = next;
    }
    if (c != ':') return fail(no_colon_after(shown));
    advance();
    if (!ends_word(kind_of(peek()), comment)) return fail(no_blank_after_colon(shown));
    if (address.number() >= max_cells) return fail(too_many_cells);
    if (address.number() < handed_) return fail(address_goes_back(shown));
    line_address_ = static_cast<std::uint32_t>(address.number());
    at_line_start_ = false;
    prefix_.learn(shown.length());
    return {};
}

io::Problem LaneReader::read_raw_value() {
    RawWord word;
    const io::Shown shown = read_word(word, comment);
    if (std::string reason = word.refusal(shown, value_cells()); !reason.empty()) return fail(std::move(reason));
    one_word_a_line_ = one_word_a_line_ && line_ != value_line_ && !word.is_run();
    value_line_ = line_;
    return start_run(word.count(), word.value());
}

io::Problem LaneReader::read_words_value() {
    HexWord word;
    const io::Shown shown = read_word(word, comment);
    if (std::string reason = word.value_refusal(shown, value_cells()); !reason.empty()) return fail(std::move(reason));
    return start_run(1, static_cast<std::uint32_t>(word.number()));
}

// Whether the 0x that may start a word of the bytes forms stands next.
bool LaneReader::hex_prefix_ahead() {
    if (in_word_) return false;
    if (in_.end - in_.next < 2) in_.fill_ahead(2);
    return in_.end - in_.next >= 2 && starts_hex_prefix(in_.next[0], in_.next[1]);
}

// One hex digit of the bytes forms, two to a cell, or the 0x that may start a word.
io::Problem LaneReader::read_digit() {
    const int c = peek();
    advance();
    const bool word_start = !in_word_;
    in_word_ = true;
    if (word_start && starts_hex_prefix(static_cast<char>(c), peek())) {
        advance();
        return {};
    }
    const unsigned digit = kind_of(c);
    if (!is_digit(digit)) return fail(not_a_hex_digit(static_cast<char>(c)));
    if (!half_) {
        half_ = true;
        high_ = digit;
        half_line_ = line_;
        return {};
    }
    half_ = false;
    return start_run(1, high_ << 4 | digit);
}

io::Problem LaneReader::start_run(std::uint32_t count, std::uint32_t value) {
    if (count > max_cells - handed_) return fail(too_many_cells);
    run_left_ = count;
    run_value_ = value;
    return {};
}

// Reads a word up to a character of a kind up to `last` (see ends_word), handing each of its
// characters to `word`; at most `left` of them, which it counts down.
template <typename Word>
io::Shown LaneReader::read_word(Word& word, Kind last, std::size_t& left) {
    io::Shown shown;
    for (int c = peek(); left > 0 && !ends_word(kind_of(c), last); advance(), c = peek(), --left) {
        shown.add(static_cast<char>(c));
        word.add(static_cast<char>(c));
    }
    return shown;
}

template <typename Word>
io::Shown LaneReader::read_word(Word& word, Kind last) {
    std::size_t unlimited = SIZE_MAX;
    return read_word(word, last, unlimited);
}

// Skips the blank lines before the header, and the blanks before its first word.
void LaneReader::skip_blank_lines() {
    for (skip_blanks(); is_line_end(kind_of(peek())); skip_blanks()) end_line();
}

void LaneReader::skip_blanks() {
    std::size_t unlimited = SIZE_MAX;
    skip_blanks(unlimited);
}

void LaneReader::skip_blanks(std::size_t& left) {
    for (; left > 0 && is_blank(kind_of(peek())); --left) advance();
}

// Skips to the line's end, or to the end of the image, in block-sized strides.
void LaneReader::skip_rest_of_line() {
    while (in_.next != in_.end || in_.refill()) {
        const char* at = in_.next;
        while (at != in_.end && !is_line_end(kind_at(at))) ++at;
        in_.next = at;
        if (at != in_.end) return;
    }
}

void LaneReader::end_line() {
    const char first = static_cast<char>(peek());
    advance();
    if (line_end_goes_on(first, static_cast<char>(peek()))) advance();
    ++line_;
    first_data_line_read_ = first_data_line_read_ || line_holds_data_;
    line_holds_data_ = false;
    line_indented_ = false;
    at_line_start_ = style_ == Style::addressed;
}

io::Problem LaneReader::read_problem() const {
    if (!in_.problem()) return {};
    return {name_, 0, in_.problem().reason};
}

// A lane that could not be read has that for its problem, whatever looked wrong before it.
io::Problem LaneReader::fail_at(std::uint64_t line, std::string reason) const {
    if (in_.problem()) return read_problem();
    return {name_, line, std::move(reason)};
}

}  // namespace forms
