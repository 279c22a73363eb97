#include "join/join.h"

#include "common/blocks.h"
#include "common/images.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace lane_join {
namespace {

constexpr int eof = -1;
constexpr std::size_t shown_chars = 24;  // of a bad word, in its message
constexpr const char* too_many_cells = "more than 16777216 cells, the most a Logisim memory holds";
constexpr const char* no_header =
    "the first line must be a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format, not binary or ASCII";
constexpr const char* odd_digits = "an odd number of hex digits: two make a byte";
constexpr std::size_t chunk_cells = 1 << 12;  // cells taken from each lane at a time

// A cell as the two hex digits of its byte, in the order they are written.
using Cell = std::uint16_t;

// The cell whose two hex digits stand at `at`, in lower case: setting 0x20 on a hex digit makes
// a letter lower case and leaves a digit as it is.
Cell cell_at(const char* at) {
    Cell cell;
    std::memcpy(&cell, at, sizeof cell);
    return static_cast<Cell>(cell | 0x2020);
}

// Every byte as its cell.
std::array<Cell, 256> make_cells() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<Cell, 256> cells{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char pair[2] = {digits[byte >> 4], digits[byte & 0xF]};
        cells[byte] = cell_at(pair);
    }
    return cells;
}

const std::array<Cell, 256> cells_of_bytes = make_cells();

// Where a lane's cells go: cell n at `at` + n * `stride`, so that each lane fills its own column
// of the words' text. Nowhere when `at` is null: a check only counts the cells.
struct Column {
    char* at = nullptr;
    std::size_t stride = 0;

    void put(std::size_t n, Cell cell) const { std::memcpy(at + n * stride, &cell, sizeof cell); }

    void fill(std::size_t from, std::size_t to, Cell cell) const {
        for (std::size_t n = from; n < to; ++n) put(n, cell);
    }
};

// Values of two hex digits, each followed by a blank or a line end, the shape of nearly every
// image (one a line as lane_split writes them, sixteen a line as Logisim-evolution does), are
// taken a chunk at a time: 64 of them, or on an addressed line its 16. A chunk is checked in a
// loop of fixed length over plain bytes, which compilers turn into a few vector instructions.
template <bool addressed>
struct Chunk {
    static constexpr std::size_t values = 16;
    static constexpr std::size_t bytes = 3 * values;

    // Where its separators are, and which may be blanks and which line ends: on an addressed
    // line blanks between the values and a line end after the last.
    struct Shape {
        unsigned char separator[bytes];
        unsigned char blank[bytes];
        unsigned char newline[bytes];
    };

    static constexpr Shape make_shape() {
        Shape shape{};
        for (std::size_t i = 0; i < bytes; ++i) {
            shape.separator[i] = i % 3 == 2;
            const bool last = i == bytes - 1;
            shape.blank[i] = shape.separator[i] && (!addressed || !last);
            shape.newline[i] = shape.separator[i] && (!addressed || last);
        }
        return shape;
    }

    static constexpr Shape shape = make_shape();

    // Whether `at` holds a chunk, and how many line ends it holds. The loop is kept free of
    // branches and divisions, so that it vectorizes.
    static bool at(const char* at, unsigned& line_ends) {
        unsigned char bad = 0, ends = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto c = static_cast<unsigned char>(at[i]);
            const unsigned char newline = c == '\n', blank = c == ' ';
            const unsigned char digit = static_cast<unsigned char>(c - '0') < 10;
            const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a') < 6;
            const unsigned char separator_ok =
                addressed ? (newline & shape.newline[i]) | (blank & shape.blank[i]) : newline | blank;
            bad |= static_cast<unsigned char>((shape.separator[i] & (separator_ok ^ 1)) |
                                              ((shape.separator[i] ^ 1) & ((digit | letter) ^ 1)));
            ends = static_cast<unsigned char>(ends + newline);
        }
        line_ends = ends;
        return bad == 0;
    }
};

// The start of an addressed line as Logisim-evolution's writer makes it: the address in lower-case
// hex digits, as many as the largest address of the memory has, a colon and a blank. The tight
// loop compares a line's start with the one expected as a whole, and expects each line to
// start 16 cells after the one before, as the writer's lines do.
class AddressPrefix {
public:
    // Where the values start when `at` starts with the address `next` written as the last one
    // read was (the whole within [at, end), and the values not after two blanks); nullptr when
    // it does not, or no address has been read yet.
    const char* skip(const char* at, const char* end, std::uint64_t next) {
        // An address too wide for the text would be compared by its last digits only.
        if (width_ == 0 || (next >> (4 * width_)) != 0 || end - at <= static_cast<std::ptrdiff_t>(sizeof text_)) {
            return nullptr;
        }
        if (number_ != next) expect(next);
        std::uint64_t here, text, mask;
        std::memcpy(&here, at, sizeof here);
        std::memcpy(&text, text_, sizeof text);
        std::memcpy(&mask, mask_, sizeof mask);
        if ((here & mask) != text || at[width_ + 2] == ' ') return nullptr;
        step();
        return at + width_ + 2;
    }

    // Takes the width of an address just read a digit at a time.
    void learn(std::size_t width) {
        if (width == width_) return;
        width_ = width + 2 <= sizeof text_ ? width : 0;
        number_ = ~std::uint64_t{0};
        for (std::size_t i = 0; i < sizeof mask_; ++i) mask_[i] = static_cast<char>(i < width_ + 2 ? 0xFF : 0);
    }

private:
    // Moves the expected address 16 cells on, in the text: its second last digit up by one.
    void step() {
        number_ += 16;
        for (std::size_t i = width_ - 1; i-- > 0;) {
            char& digit = text_[i];
            if (digit == '9') {
                digit = 'a';
                return;
            }
            if (digit != 'f') {
                ++digit;
                return;
            }
            digit = '0';
        }
        number_ = ~std::uint64_t{0};  // past the width: written anew when next needed
    }

    void expect(std::uint64_t number) {
        constexpr char digits[] = "0123456789abcdef";
        number_ = number;
        for (std::size_t i = width_; i-- > 0; number >>= 4) text_[i] = digits[number & 0xF];
        text_[width_] = ':';
        text_[width_ + 1] = ' ';
        for (std::size_t i = width_ + 2; i < sizeof text_; ++i) text_[i] = 0;
    }

    char text_[8] = {};
    char mask_[8] = {};
    std::size_t width_ = 0;
    std::uint64_t number_ = 0;  // the address in text_
};

// Values of one or two hex digits, each followed by a blank or a line end: how Logisim 2.7 and
// SRecord write values, without leading zeros. 48 bytes of them are checked in one vectorized
// loop as a Chunk is, and the values that end in them are then taken without a check each.
struct LooseChunk {
    static constexpr std::size_t bytes = 48;

    // How many values end in the 48 bytes at `at`, if those are such values (the last perhaps
    // cut short), and in `length` the bytes up to the last one's separator, in `line_ends` the
    // line ends among them; 0 if they are not.
    static unsigned at(const char* at, std::size_t& length, unsigned& line_ends) {
        unsigned char hex[bytes], separator[bytes];
        unsigned char bad = 0, ends = 0, values = 0, last = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto c = static_cast<unsigned char>(at[i]);
            const unsigned char newline = c == '\n', blank = c == ' ';
            const unsigned char digit = static_cast<unsigned char>(c - '0') < 10;
            const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a') < 6;
            hex[i] = digit | letter;
            separator[i] = newline | blank;
            bad |= static_cast<unsigned char>((hex[i] | separator[i]) ^ 1);
            ends = static_cast<unsigned char>(ends + newline);
            values = static_cast<unsigned char>(values + separator[i]);
            last = std::max(last, static_cast<unsigned char>(separator[i] * (i + 1)));
        }
        // No two separators and no three digits in a row, and a value first.
        for (std::size_t i = 0; i + 1 < bytes; ++i) bad |= separator[i] & separator[i + 1];
        for (std::size_t i = 0; i + 2 < bytes; ++i) bad |= hex[i] & hex[i + 1] & hex[i + 2];
        bad |= separator[0];
        length = last;
        line_ends = ends;
        return bad == 0 ? values : 0;
    }
};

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
    char shown[shown_chars] = {};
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
    LaneReader(io::Input& in, int lane) : in_(in, first_block_size, largest_block_size), lane_(lane) {}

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
    std::size_t read_cells(Column out, std::size_t room) {
        std::size_t n = 0;
        while (n < room) {
            if (run_left_ > 0) {
                const std::size_t take = std::min<std::size_t>(run_left_, room - n);
                if (out.at != nullptr) out.fill(n, n + take, cells_of_bytes[run_value_]);
                n += take;
                run_left_ -= static_cast<std::uint32_t>(take);
                continue;
            }
            if (tight_loops_apply()) n += read_tight(out, n, std::min<std::size_t>(room, n + max_cells - cells_));
            if (n < room && !step()) break;
        }
        return n;
    }

    std::uint32_t cells() const { return cells_; }

    // What is wrong with the lane: that it could not be read, or where it is not in the form.
    io::Problem problem() const {
        if (in_.problem()) return {io::lane_names[lane_], 0, in_.problem().reason};
        return {io::lane_names[lane_], problem_.empty() ? 0 : problem_line_, problem_};
    }

private:
    static constexpr std::size_t first_block_size = 1 << 14, largest_block_size = 1 << 16;

    // Whether the next cells may come from a tight loop: not before the form of the lines is
    // known, an address is read or the zeros before a line's first cell are handed out, nor
    // after half a byte.
    bool tight_loops_apply() const {
        return style_ != Style::undecided && !at_line_start_ && cells_ >= line_address_ && !half_;
    }

    // Takes cells n, n + 1, ... up to `limit`; how many it took.
    std::size_t read_tight(Column out, std::size_t n, std::size_t limit) {
        if (body_ == Body::bytes) return read_pairs(out, n, limit);
        return style_ == Style::addressed ? read_values<true>(out, n, limit) : read_values<false>(out, n, limit);
    }

    // Values of one or two hex digits, each with the blank or line end after it, and more
    // blanks and line ends, within the block. Stops before anything else, and a few bytes
    // before the block's end, so that a value, a CR LF or two blanks are always seen whole.
    // On addressed lines it reads the next line's address too when it is written as the
    // writer writes it, and stops at a line end before any other, and before two blanks.
    // Whole chunks are taken at once; after a place where they do not fit, a few values go
    // the slow way before chunks are tried again.
    template <bool addressed>
    std::size_t read_values(Column out, const std::size_t first, std::size_t limit) {
        const char* at = in_.next;
        const char* const end = in_.end;  // locals: writes through `out` may alias members
        const std::uint32_t cells = static_cast<std::uint32_t>(cells_ - first);  // at cell 0 of `out`
        std::size_t n = first;
        long lines = 0;
        bool line_ended = false;
        unsigned before_chunks = 0;
        AddressPrefix prefix = prefix_;
        const bool keep = out.at != nullptr;
        while (n < limit && end - at >= 4) {
            if (before_chunks > 0) {
                --before_chunks;
            } else if (limit - n >= Chunk<addressed>::values &&
                       static_cast<std::size_t>(end - at) >= Chunk<addressed>::bytes + 4) {
                unsigned line_ends = 0;
                if (Chunk<addressed>::at(at, line_ends)) {
                    if (keep) {
                        for (std::size_t i = 0; i < Chunk<addressed>::values; ++i) out.put(n + i, cell_at(at + 3 * i));
                    }
                    n += Chunk<addressed>::values;
                    at += Chunk<addressed>::bytes;
                    lines += line_ends;
                    if (addressed) {  // the chunk ended the line: the next one's address follows
                        const char* const values = after_next_address(at, end, cells + n, prefix);
                        if (values == nullptr) {
                            line_ended = true;
                            break;
                        }
                        at = values;
                    }
                    continue;
                }
                unsigned values = 0;
                std::size_t length = 0;
                if (!addressed && (values = LooseChunk::at(at, length, line_ends)) != 0 && limit - n >= values) {
                    const char* const stop = at + length;
                    if (keep) {
                        for (; at != stop; ++n) {
                            const bool one_digit = at[1] == ' ' || at[1] == '\n';
                            out.put(n, one_digit ? cells_of_bytes[kind_at(at)] : cell_at(at));
                            at += one_digit ? 2 : 3;
                        }
                    } else {
                        n += values;
                        at = stop;
                    }
                    lines += line_ends;
                    continue;
                }
                before_chunks = 16;
            }
            const unsigned high = kind_at(at), low = kind_at(at + 1);
            if ((high | low) < 16) {
                if (!is_separator(kind_at(at + 2))) break;
                if (keep) out.put(n, cell_at(at));
                ++n;
                at += 2;
            } else if (high < 16 && is_separator(low)) {
                if (keep) out.put(n, cells_of_bytes[high]);
                ++n;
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
                    const char* const values = after_next_address(at, end, cells + n, prefix);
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
        prefix_ = prefix;
        cells_ += static_cast<std::uint32_t>(n - first);
        return n - first;
    }

    // Where the values start after an address at `at` written as the writer writes it, when it
    // is `next`, the address of the next cell (so no cells are skipped): hex digits, a colon
    // and a blank, within the block; nullptr for any other, which read_address() reads.
    static const char* after_next_address(const char* at, const char* end, std::uint64_t next, AddressPrefix& prefix) {
        if (next >= max_cells) return nullptr;
        if (const char* const values = prefix.skip(at, end, next)) return values;
        const char* const start = at;
        std::uint64_t address = 0;
        for (unsigned digit; at != end && at - start < 8 && (digit = kind_at(at)) < 16; ++at) {
            address = address << 4 | digit;
        }
        if (at == start || at == end || *at != ':' || address != next) return nullptr;
        prefix.learn(static_cast<std::size_t>(at - start));
        ++at;
        // The blank between the colon and the first value, but not two: those end the line.
        if (end - at >= 2 && at[0] == ' ' && at[1] != ' ') ++at;
        return at;
    }

    // Pairs of hex digits within the block, the bytes forms' common case.
    std::size_t read_pairs(Column out, const std::size_t first, std::size_t limit) {
        const char* at = in_.next;
        const char* const end = in_.end;
        std::size_t n = first;
        for (; n < limit && end - at >= 2; at += 2) {
            const unsigned high = kind_at(at), low = kind_at(at + 1);
            if ((high | low) >= 16) break;
            if (out.at != nullptr) out.put(n, cell_at(at));
            ++n;
        }
        in_.next = at;
        in_word_ = in_word_ || n > first;
        cells_ += static_cast<std::uint32_t>(n - first);
        return n - first;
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
    AddressPrefix prefix_;            // how the writer's addresses look, once one is read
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

}  // namespace

Check check(const Lanes& lanes) {
    Check result;
    for (int k = 0; k < 4; ++k) {
        LaneReader reader(*lanes[k], k);
        if (reader.start()) {
            while (reader.read_cells(Column{}, chunk_cells) == chunk_cells) {
            }
        }
        result.problem = reader.problem();
        if (result.problem) return result;
        result.cells = std::max(result.cells, reader.cells());
    }
    return result;
}

io::Problem join(const Lanes& lanes, std::uint32_t cells, io::Output& words, const std::string& words_name) {
    // Each lane writes its two digits of every word straight into the words' text.
    constexpr std::size_t word_size = 9;  // eight digits and a newline
    const std::unique_ptr<char[]> text(new char[chunk_cells * word_size]);
    for (std::size_t n = 0; n < chunk_cells; ++n) text[n * word_size + 8] = '\n';
    std::optional<LaneReader> lane[4];
    for (int k = 0; k < 4; ++k) {
        lane[k].emplace(*lanes[k], k);
        if (!lane[k]->start()) return lane[k]->problem();
    }
    const auto write = [&](const char* data, std::size_t size) -> io::Problem {
        io::Problem problem = words.write(data, size);
        if (problem) problem.file = words_name;
        return problem;
    };
    if (io::Problem problem = write(io::raw_header_line, io::raw_header_size)) return problem;
    for (std::uint32_t done = 0; done < cells;) {
        const std::size_t want = std::min<std::size_t>(chunk_cells, cells - done);
        for (std::size_t k = 0; k < 4; ++k) {
            const Column column{text.get() + 2 * k, word_size};
            const std::size_t got = lane[k]->read_cells(column, want);
            if (io::Problem problem = lane[k]->problem()) return problem;
            column.fill(got, want, cells_of_bytes[0]);  // a lane that has ended
        }
        if (io::Problem problem = write(text.get(), want * word_size)) return problem;
        done += static_cast<std::uint32_t>(want);
    }
    return {};
}

}  // namespace lane_join
