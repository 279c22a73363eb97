#include "lane_join.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace lane_join {
namespace {

constexpr int eof = -1;
constexpr std::size_t shown_chars = 24;  // of a bad word, in its message
constexpr const char* too_many_cells = "more than 16777216 cells, the most a Logisim memory holds";
constexpr const char* no_header =
    "the first line must be a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format, not binary or ASCII";
constexpr const char* odd_digits = "an odd number of hex digits: two make a byte";
constexpr std::size_t chunk_cells = 1024;  // cells decoded from each lane at a time

// What a character is to the images: a hex digit's value (0 to 15), or one of these. Their
// order matters: the separators come first, then what ends a header word (`end` stands for
// the end of the image), then what ends a value, then what ends an address.
enum Kind : unsigned char { space = 16, tab, lf, cr, end, comment, colon, star, other };

constexpr std::array<unsigned char, 256> make_kinds() {
    std::array<unsigned char, 256> kinds{};
    for (auto& kind : kinds) kind = other;
    for (int c = '0'; c <= '9'; ++c) kinds[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) kinds[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) kinds[c] = static_cast<unsigned char>(c - 'A' + 10);
    kinds[' '] = space;
    kinds['\t'] = tab;
    kinds['\n'] = lf;
    kinds['\r'] = cr;
    kinds['#'] = comment;
    kinds[':'] = colon;
    kinds['*'] = star;
    return kinds;
}

constexpr std::array<unsigned char, 256> kinds = make_kinds();

unsigned kind_of(int c) { return c == eof ? unsigned{end} : kinds[static_cast<unsigned char>(c)]; }

// A blank, a tab or a line end: what may follow a value in the common case.
bool is_separator(unsigned kind) { return kind - space <= cr - space; }

// Whether `kind` ends a word that ends at kinds up to `last`: a header word at `end`, a
// value at `comment`, an address at `colon`.
bool ends_word(unsigned kind, Kind last) { return kind - space <= unsigned{last} - space; }

// A word as read: its first characters, kept for a message, and its length. A word of any
// length is read in constant memory.
struct Token {
    char shown[shown_chars];
    std::size_t length = 0;

    void add(int c) {
        if (length < shown_chars) shown[length] = static_cast<char>(c);
        ++length;
    }

    // Whether it is `text`; letters of either case match a lower-case `text` when `any_case`.
    bool is(const char* text, bool any_case) const {
        if (length != std::strlen(text)) return false;
        for (std::size_t i = 0; i < length; ++i) {
            const char c =
                any_case && shown[i] >= 'A' && shown[i] <= 'Z' ? static_cast<char>(shown[i] - 'A' + 'a') : shown[i];
            if (c != text[i]) return false;
        }
        return true;
    }

    std::string quoted() const { return io::quote(shown, length, shown_chars); }
};

// How the values after the header are written, and whether their lines start with addresses.
enum class Body { raw, words, bytes };
enum class Style { plain, addressed, undecided };

// The tags of a header after its version: each at most once, in any order and letter case.
class Header {
public:
    // Takes the next word; the reason when it is no tag, or repeats or contradicts one.
    std::string take(const Token& word) {
        for (const Tag& tag : tags) {
            if (!word.is(tag.name, true)) continue;
            const Tag*& chosen = chosen_[tag.group];
            if (chosen == &tag) return "header word " + word.quoted() + " given twice";
            if (chosen != nullptr) {
                return std::string("header words \"") + chosen->name + "\" and \"" + tag.name + "\" conflict";
            }
            chosen = &tag;
            return "";
        }
        return "unknown header word " + word.quoted();
    }

    // What the header lacks, if anything.
    std::string missing() const {
        if (chosen_[radix] == nullptr) return "the header needs \"hex\" or \"raw\"";
        if (body() != Body::raw && chosen_[size] == nullptr) return "a \"hex\" header needs \"words\" or \"bytes\"";
        return "";
    }

    // The byte order changes nothing for byte-wide cells, and the version nothing at all.
    Body body() const {
        if (is(radix, "raw")) return Body::raw;
        return is(size, "bytes") ? Body::bytes : Body::words;
    }

    // Undecided for a hex header without a style, until the values show it.
    Style style() const {
        if (body() == Body::raw || is(style_group, "plain")) return Style::plain;
        return is(style_group, "addressed") ? Style::addressed : Style::undecided;
    }

private:
    enum Group { radix, size, style_group, order, groups };
    struct Tag {
        const char* name;
        Group group;
    };
    static constexpr Tag tags[] = {{"hex", radix},        {"raw", radix},          {"words", size},
                                   {"bytes", size},       {"plain", style_group},  {"addressed", style_group},
                                   {"big-endian", order}, {"little-endian", order}};

    bool is(Group group, const char* name) const {
        return chosen_[group] != nullptr && std::strcmp(chosen_[group]->name, name) == 0;
    }

    const Tag* chosen_[groups] = {};
};

// One lane image, read in blocks of its own and handed out a batch of cells at a time: a lane
// of 2^24 cells costs no more memory than one of 2, as only the current block is held.
class LaneReader {
public:
    LaneReader(io::Input& in, int lane) : in_(in, block_size), lane_(lane) {}

    // Reads the header line, after any blank lines; false, with a problem, when it is not one.
    bool start() {
        skip_blank_lines();
        const Token version = read_word([](int) {}, end);
        if (!version.is("v2.0", false) && !version.is("v3.0", false)) return fail(no_header);
        Header header;
        for (skip_blanks(); !ends_word(kind_of(peek()), end); skip_blanks()) {
            const std::string problem = header.take(read_word([](int) {}, end));
            if (!problem.empty()) return fail(problem);
        }
        if (const std::string problem = header.missing(); !problem.empty()) return fail(problem);
        body_ = header.body();
        style_ = header.style();
        at_line_start_ = style_ == Style::addressed;
        if (peek() != eof) end_line();
        return true;
    }

    // Fills `out` with up to `room` next cells: fewer only at the end of the image or on a
    // problem. The common shapes stay in tight loops over the block; the rest goes through
    // step().
    std::size_t read_cells(unsigned char* out, std::size_t room) {
        std::size_t n = 0;
        while (n < room) {
            if (run_left_ > 0) {
                const std::size_t take = std::min<std::size_t>(run_left_, room - n);
                std::memset(out + n, static_cast<int>(run_value_), take);
                n += take;
                run_left_ -= static_cast<std::uint32_t>(take);
                continue;
            }
            if (tight_loops_apply()) n += read_tight(out + n, std::min<std::size_t>(room - n, max_cells - cells_));
            if (n < room && !step()) break;
        }
        return n;
    }

    std::uint32_t cells() const { return cells_; }

    // What is wrong with the lane: that it could not be read, or where it is not in the form.
    io::Problem problem() const {
        if (!in_.error().empty()) return {io::lane_names[lane_], 0, in_.error()};
        return {io::lane_names[lane_], problem_.empty() ? 0 : problem_line_, problem_};
    }

private:
    static constexpr std::size_t block_size = 1 << 14;

    // Whether the next cells may come from a tight loop: not before the form of the lines is
    // known, an address is read or the zeros before a line's first cell are handed out, nor
    // after half a byte.
    bool tight_loops_apply() const {
        return style_ != Style::undecided && !at_line_start_ && cells_ >= line_address_ && !half_;
    }

    std::size_t read_tight(unsigned char* out, std::size_t limit) {
        if (body_ == Body::bytes) return read_pairs(out, limit);
        return style_ == Style::addressed ? read_values<true>(out, limit) : read_values<false>(out, limit);
    }

    // Values of one or two hex digits, each with the blank or line end after it, and more
    // blanks and line ends, within the block. Stops before anything else, and a few bytes
    // before the block's end, so that a value, a CR LF or two blanks are always seen whole.
    // On addressed lines it reads the next line's address too when it is written as the
    // writer writes it, and stops at a line end before any other, and before two blanks.
    template <bool addressed>
    std::size_t read_values(unsigned char* out, std::size_t limit) {
        const char* at = in_.next;
        const char* const end = in_.end;  // locals: writes through `out` may alias members
        const std::uint32_t cells = cells_;
        std::size_t n = 0;
        long lines = 0;
        bool line_ended = false;
        while (n < limit && end - at >= 4) {
            const unsigned high = kind_at(at), low = kind_at(at + 1);
            if ((high | low) < 16) {
                if (!is_separator(kind_at(at + 2))) break;
                out[n++] = static_cast<unsigned char>(high << 4 | low);
                at += 2;
            } else if (high < 16 && is_separator(low)) {
                out[n++] = static_cast<unsigned char>(high);
                at += 1;
            }
            const unsigned kind = kind_at(at);
            if (kind == space || kind == tab) {
                if (addressed && kind == space && at[1] == ' ') break;
                ++at;
            } else if (kind == lf || kind == cr) {
                ++lines;
                at += kind == cr && at[1] == '\n' ? 2 : 1;
                if (addressed) {
                    const char* const values = after_next_address(at, end, cells + n);
                    if (values == nullptr) {
                        line_ended = true;
                        break;
                    }
                    at = values;
                }
            } else {
                break;
            }
        }
        in_.next = at;
        line_ += lines;
        at_line_start_ = line_ended;
        cells_ += static_cast<std::uint32_t>(n);
        return n;
    }

    // Where the values start after an address at `at` written as the writer writes it, hex
    // digits and a colon within the block, when it is `next`, the address of the next cell
    // (so no cells are skipped); nullptr for any other, which read_address() reads.
    static const char* after_next_address(const char* at, const char* end, std::uint64_t next) {
        const char* const start = at;
        std::uint64_t address = 0;
        for (unsigned digit; at != end && at - start < 8 && (digit = kind_at(at)) < 16; ++at) {
            address = address << 4 | digit;
        }
        if (at == start || at == end || *at != ':' || address != next || address >= max_cells) return nullptr;
        return at + 1;
    }

    // Pairs of hex digits within the block, the bytes forms' common case.
    std::size_t read_pairs(unsigned char* out, std::size_t limit) {
        const char* at = in_.next;
        const char* const end = in_.end;
        std::size_t n = 0;
        for (; n < limit && end - at >= 2; at += 2) {
            const unsigned high = kind_at(at), low = kind_at(at + 1);
            if ((high | low) >= 16) break;
            out[n++] = static_cast<unsigned char>(high << 4 | low);
        }
        in_.next = at;
        in_word_ = in_word_ || n > 0;
        cells_ += static_cast<std::uint32_t>(n);
        return n;
    }

    // Reads what the tight loops leave: a blank, line end or comment; an address; the zeros
    // before a line's first cell; or a value of another shape (or cut by the block's end),
    // whose cells are the run handed out next. False at the end of the image or on a problem.
    bool step() {
        const int c = peek();
        const unsigned kind = kind_of(c);
        if (ends_word(kind, comment)) {
            // A byte's digits may stand apart in plain bytes, but not past the end.
            if (half_ && (c == eof || style_ == Style::addressed)) return fail_at(half_line_, odd_digits);
            if (c == eof) return false;
            skip_separator(kind);
            return true;
        }
        if (style_ == Style::undecided) decide_style();
        if (at_line_start_) return read_address();
        if (cells_ < line_address_) return start_run(line_address_ - cells_, 0);
        if (body_ == Body::raw) return read_raw_value();
        if (body_ == Body::words) return read_word_value();
        return read_digit();
    }

    // Skips a blank, a line end or a comment to the end of its line.
    void skip_separator(unsigned kind) {
        in_word_ = false;
        if (kind == comment) return skip_rest_of_line();
        if (kind == lf || kind == cr) return end_line();
        advance();
        // Everything after two blanks on an addressed line is ignored: Logisim's writer leaves
        // room for a text column there. Blanks before the address are only indentation.
        if (kind == space && style_ == Style::addressed && !at_line_start_ && peek() == ' ') skip_rest_of_line();
    }

    // A hex header without a style is addressed when the first line that holds a value has a
    // colon after its first word, as an address does. That line is looked at in the block,
    // filled as far as it goes: a first word longer than a block is a value.
    void decide_style() {
        in_.fill_ahead();
        const char* at = in_.next;
        while (at != in_.end && !ends_word(kind_at(at), colon)) ++at;
        while (at != in_.end && (*at == ' ' || *at == '\t')) ++at;
        style_ = at != in_.end && *at == ':' ? Style::addressed : Style::plain;
        at_line_start_ = style_ == Style::addressed;
    }

    // Reads "ADDRESS:" at the start of an addressed line: hex, with an optional 0x, the address
    // of the line's first cell, then its colon, attached or after blanks.
    bool read_address() {
        std::uint64_t address = 0;
        const Token token = read_hex(address, colon);
        if (token.length == 0) return fail("no address before the \":\"");
        if (address == no_number) return fail(token.quoted() + " is not a hex address");
        int c = peek();
        while (c == ' ' || c == '\t') {
            advance();
            const int next = peek();
            if (c == ' ' && next == ' ') break;  // two blanks: the colon would be ignored
            c = next;
        }
        if (c != ':') return fail("no \":\" after the address " + token.quoted());
        advance();
        if (address >= max_cells) return fail(too_many_cells);
        if (address < cells_) return fail("address " + token.quoted() + " goes back over cells already listed");
        line_address_ = static_cast<std::uint32_t>(address);
        at_line_start_ = false;
        return true;
    }

    // Reads VALUE or COUNT*VALUE of the raw form.
    bool read_raw_value() {
        bool star_seen = false, count_ok = true, value_ok = true, has_digits = false;
        std::uint64_t count = 0;  // saturating just above max_cells
        unsigned hex = 0;         // saturating just above a byte
        const Token token = read_word(
            [&](int c) {
                const unsigned kind = kind_of(c);
                if (kind == star && !star_seen) {
                    star_seen = true;
                    count_ok = count_ok && has_digits;
                    has_digits = false;
                    hex = 0;
                    return;
                }
                has_digits = true;
                if (kind >= 16) {
                    value_ok = false;
                } else {
                    hex = std::min(hex * 16 + kind, 0x100u);
                }
                if (!star_seen) {
                    count_ok = count_ok && kind < 10;
                    if (count_ok) count = std::min<std::uint64_t>(count * 10 + kind, max_cells + 1u);
                }
            },
            comment);
        if (star_seen && !count_ok)
            return fail("bad count in " + token.quoted() + ": COUNT*VALUE needs a decimal COUNT");
        if (!value_ok || !has_digits) return fail(token.quoted() + " is not a hex value");
        if (hex > 0xFF) return fail(token.quoted() + " does not fit in a byte");
        return start_run(star_seen ? static_cast<std::uint32_t>(count) : 1, hex);
    }

    // Reads a value of the words forms: hex, with an optional 0x.
    bool read_word_value() {
        std::uint64_t value = 0;
        const Token token = read_hex(value, comment);
        if (value == no_number) return fail(token.quoted() + " is not a hex value");
        if (value > 0xFF) return fail(token.quoted() + " does not fit in a byte");
        return start_run(1, static_cast<unsigned>(value));
    }

    // Reads one hex digit of the bytes forms, two to a cell, or the 0x that may start a word.
    bool read_digit() {
        const int c = peek();
        advance();
        const bool word_start = !in_word_;
        in_word_ = true;
        if (word_start && c == '0' && (peek() == 'x' || peek() == 'X')) {
            advance();
            return true;
        }
        const unsigned digit = kind_of(c);
        const char shown = static_cast<char>(c);
        if (digit >= 16) return fail(io::quote(&shown, 1, 1) + " is not a hex digit");
        if (!half_) {
            half_ = true;
            high_ = digit;
            half_line_ = line_;
            return true;
        }
        half_ = false;
        return start_run(1, high_ << 4 | digit);
    }

    static constexpr std::uint64_t no_number = ~std::uint64_t{0};

    // Reads a word of hex digits with an optional 0x or 0X, ending at kinds up to `last`; its
    // number (saturating at max_cells, past any value or address), or no_number when the word
    // is not hex.
    Token read_hex(std::uint64_t& number, Kind last) {
        bool ok = true;
        std::size_t read = 0, digits = 0;
        number = 0;
        const Token token = read_word(
            [&](int c) {
                const unsigned kind = kind_of(c);
                const bool second = read++ == 1;
                if (kind >= 16) {
                    ok = ok && second && digits == 1 && number == 0 && (c == 'x' || c == 'X');  // the x of 0x
                    digits = 0;
                    return;
                }
                ++digits;
                number = std::min<std::uint64_t>(number * 16 + kind, max_cells);
            },
            last);
        if (!ok || digits == 0) number = no_number;
        return token;
    }

    // Reads a word up to a character of a kind up to `last` (see ends_word), handing each of
    // its characters to `take`.
    template <typename Take>
    Token read_word(Take take, Kind last) {
        Token token;
        for (int c = peek(); !ends_word(kind_of(c), last); advance(), c = peek()) {
            token.add(c);
            take(c);
        }
        return token;
    }

    // Hands out `count` cells of `value` next.
    bool start_run(std::uint32_t count, unsigned value) {
        if (count > max_cells - cells_) return fail(too_many_cells);
        cells_ += count;
        run_left_ = count;
        run_value_ = value;
        return true;
    }

    // Skips the blank lines before the header, and the blanks before its first word.
    void skip_blank_lines() {
        for (skip_blanks(); peek() == '\n' || peek() == '\r'; skip_blanks()) end_line();
    }

    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') advance();
    }

    // Skips to the line's end (LF, CR or CR LF), or to the end of the image, in block-sized
    // strides.
    void skip_rest_of_line() {
        while (in_.next != in_.end || in_.refill()) {
            const char* at = in_.next;
            while (at != in_.end && *at != '\n' && *at != '\r') ++at;
            in_.next = at;
            if (at != in_.end) return;
        }
    }

    // Reads a line end: LF, CR LF, or a CR alone, as Logisim reads them.
    void end_line() {
        const bool cr_first = peek() == '\r';
        advance();
        if (cr_first && peek() == '\n') advance();
        ++line_;
        at_line_start_ = style_ == Style::addressed;
    }

    // The current character, or eof (also when the lane cannot be read further).
    int peek() { return in_.peek(); }

    void advance() { ++in_.next; }

    static unsigned kind_at(const char* at) { return kinds[static_cast<unsigned char>(*at)]; }

    bool fail(std::string reason) { return fail_at(line_, std::move(reason)); }

    bool fail_at(std::uint64_t line, std::string reason) {
        problem_line_ = line;
        problem_ = std::move(reason);
        return false;
    }

    io::Blocks in_;
    int lane_;  // 0 for data1.hex
    Body body_ = Body::raw;
    Style style_ = Style::plain;
    bool at_line_start_ = false;      // on an addressed line, before its address
    std::uint32_t line_address_ = 0;  // the address of the current line's first cell
    bool in_word_ = false;            // bytes forms: past a digit or 0x of the current word
    bool half_ = false;               // bytes forms: high_ waits for the low digit of its byte
    unsigned high_ = 0;
    std::uint64_t half_line_ = 0;
    std::uint32_t run_left_ = 0;  // cells of the current run not yet handed out
    unsigned run_value_ = 0;
    std::uint64_t line_ = 1;
    std::uint32_t cells_ = 0;
    std::uint64_t problem_line_ = 0;
    std::string problem_;
};

// Every byte as its two lower-case hex digits.
constexpr std::array<std::array<char, 2>, 256> make_hex_pairs() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> pairs{};
    for (unsigned byte = 0; byte < 256; ++byte) pairs[byte] = {digits[byte >> 4], digits[byte & 0xF]};
    return pairs;
}

constexpr std::array<std::array<char, 2>, 256> hex_pairs = make_hex_pairs();

// Writes the eight digits of the word whose bytes are b0 (the most significant) to b3, with
// fixed-size copies that compile to a few loads and stores.
void put_word(char* at, unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
    std::memcpy(at, hex_pairs[b0].data(), 2);
    std::memcpy(at + 2, hex_pairs[b1].data(), 2);
    std::memcpy(at + 4, hex_pairs[b2].data(), 2);
    std::memcpy(at + 6, hex_pairs[b3].data(), 2);
}

}  // namespace

Check check(const Lanes& lanes) {
    Check result;
    for (int k = 0; k < 4; ++k) {
        LaneReader reader(*lanes[k], k);
        unsigned char cells[chunk_cells];
        if (reader.start()) {
            while (reader.read_cells(cells, chunk_cells) == chunk_cells) {
            }
        }
        result.problem = reader.problem();
        if (result.problem) return result;
        result.cells = std::max(result.cells, reader.cells());
    }
    return result;
}

io::Problem join(const Lanes& lanes, std::uint32_t cells, io::Output& words, const std::string& words_name) {
    unsigned char bytes[4][chunk_cells];
    char text[chunk_cells * 9];  // a word and its newline per cell
    std::optional<LaneReader> lane[4];
    for (int k = 0; k < 4; ++k) {
        lane[k].emplace(*lanes[k], k);
        if (!lane[k]->start()) return lane[k]->problem();
    }
    const auto write = [&](const char* data, std::size_t size) -> io::Problem {
        return {words_name, 0, words.write(data, size)};
    };
    const std::string header = std::string(io::raw_header) + "\n";
    if (io::Problem problem = write(header.data(), header.size())) return problem;
    for (std::uint32_t done = 0; done < cells;) {
        const std::size_t want = std::min<std::size_t>(chunk_cells, cells - done);
        for (int k = 0; k < 4; ++k) {
            const std::size_t got = lane[k]->read_cells(bytes[k], want);
            if (io::Problem problem = lane[k]->problem()) return problem;
            std::memset(bytes[k] + got, 0, want - got);  // a lane that has ended
        }
        char* at = text;
        for (std::size_t n = 0; n < want; ++n, at += 9) {
            put_word(at, bytes[0][n], bytes[1][n], bytes[2][n], bytes[3][n]);
            at[8] = '\n';
        }
        if (io::Problem problem = write(text, static_cast<std::size_t>(at - text))) return problem;
        done += static_cast<std::uint32_t>(want);
    }
    return {};
}

}  // namespace lane_join
