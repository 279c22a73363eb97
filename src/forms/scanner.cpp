#include "forms/scanner.h"

#include "common/images.h"
#include "forms/grammar.h"
#include "forms/vectors.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace forms {
namespace {

// Bytes a value scan keeps before the block's end: two digits, their separator and the byte
// after it (the LF of a CR LF, or a second blank).
constexpr std::ptrdiff_t value_lookahead = 4;

// Values of two hex digits, each followed by a blank or a line end, the shape of nearly every
// image (one a line as lane_split writes them, sixteen a line as Logisim-evolution does), are
// taken sixteen at a time (see vectors.h): on an addressed line, the whole of a line as the
// writer writes it.
constexpr std::size_t run_values = 16;

// Values of one or two hex digits, each followed by a blank or a line end: how Logisim 2.7 and
// SRecord write values, without leading zeros. 48 bytes of them are checked in one vectorized
// loop, and the values that end in them are then taken without a check each.
struct ShortValues {
    static constexpr std::size_t bytes = 48;

    // How many values end in the 48 bytes at `at`, if those are such values (the last perhaps
    // cut short), and in `length` the bytes up to the last one's separator, in `line_ends` the
    // line ends among them; 0 if they are not.
    static unsigned match(const char* bytes_at, std::size_t& length, unsigned& line_ends) {
        unsigned char hex[bytes], separator[bytes];
        unsigned char bad = 0, ends = 0, values = 0, last = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto c = static_cast<unsigned char>(bytes_at[i]);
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

// Whether the scanner may stand at `at`: a word does not go on across it.
[[maybe_unused]] bool on_token_boundary(const char* block, const char* at, const char* stop) {
    if (at == block || at == stop) return true;
    const unsigned before = kind_at(at - 1), here = kind_at(at);
    return ends_word(before, comment) || ends_word(here, comment) || before == colon;
}

// The state of a value scan, in locals of its own: writes through a CellBuffer may alias anything.
// Cells are counted by their place in the column, `n`: address first + n.
struct Cursor {
    const char* at;
    const char* end;
    std::uint32_t first;
    std::size_t n;
    std::uint64_t line_ends = 0;
    std::uint32_t line_address;
    bool at_line_start = false;
    unsigned slow_values = 0;  // values to take one by one before runs are tried again
    Path path;
};

// After a line end on an addressed line: on past the next line's address, if it is the next
// cell's as the writer writes it; otherwise the scan stops there for the reader. A line's
// start is where its values are taken sixteen at a time, so they are tried there at once.
inline bool pass_address(Cursor& c, AddressPrefix& prefix) {
    const auto next = static_cast<std::uint32_t>(c.first + c.n);
    const char* const first_value = prefix.skip(c.at, c.end, next);
    if (first_value == nullptr) {
        c.at_line_start = true;
        return false;
    }
    c.line_address = next;
    c.at = first_value;
    c.slow_values = 0;
    return true;
}

// After the writer's line at the cursor, where the next line's values start if that line
// starts with the address the writer gives it, all in the block; null otherwise.
const char* next_line_values(const Cursor& c, AddressPrefix& prefix) {
    const char* const next_line = c.at + sixteen_values_bytes;
    const auto next_address = static_cast<std::uint32_t>(c.first + c.n + run_values);
    const char* const values = prefix.skip(next_line, c.end, next_address);
    if (values == nullptr || c.end - values < static_cast<std::ptrdiff_t>(sixteen_values_bytes) + value_lookahead) {
        return nullptr;
    }
    return values;
}

// Takes runs of values of two digits while they come and there is room for them, 32 at a time
// where it can: 96 bytes where any separators may stand between the values, and on addressed
// lines two of the writer's lines, passing the next line's address after each. Whether it took
// any.
template <bool addressed>
bool take_runs(Cursor& c, CellBuffer out, AddressPrefix* prefix, std::size_t until) {
    const std::size_t n = c.n;
    std::uint8_t nowhere[2 * run_values];  // for a scan that keeps no cells
    unsigned line_ends = 0;
    const auto room = [&](std::size_t values) {
        return until - c.n >= values && c.end - c.at >= static_cast<std::ptrdiff_t>(3 * values) + value_lookahead;
    };
    const auto to = [&] { return out.writes() ? out.bytes + c.n : nowhere; };
    for (;;) {
        if (room(2 * run_values)) {
            const char* const second = addressed ? next_line_values(c, *prefix) : c.at + sixteen_values_bytes;
            if (second != nullptr && thirty_two_values<addressed>(c.at, second, to(), line_ends, c.path)) {
                c.n += 2 * run_values;
                c.at = second + sixteen_values_bytes;
                c.line_ends += line_ends;
                if (!addressed) continue;
                c.line_address = static_cast<std::uint32_t>(c.first + c.n - run_values);  // the second line's
                if (!pass_address(c, *prefix)) break;
                continue;
            }
        }
        if (!room(run_values) || !sixteen_values<addressed>(c.at, to(), line_ends, c.path)) break;
        c.n += run_values;
        c.at += sixteen_values_bytes;
        c.line_ends += line_ends;
        if (addressed && !pass_address(c, *prefix)) break;
    }
    return c.n != n;
}

bool take_short_values(Cursor& c, CellBuffer out, std::size_t until) {
    std::size_t length = 0;
    unsigned line_ends = 0;
    const unsigned taken = ShortValues::match(c.at, length, line_ends);
    if (taken == 0 || until - c.n < taken) return false;
    const char* const stop = c.at + length;
    if (out.writes()) {
        for (std::size_t n = c.n; c.at != stop; ++n) {
            const bool one_digit = c.at[1] == ' ' || c.at[1] == '\n';
            out.put_nth(n, one_digit ? static_cast<std::uint8_t>(kind_at(c.at)) : byte_at(c.at));
            c.at += one_digit ? 2 : 3;
        }
    }
    c.at = stop;
    c.n += taken;
    c.line_ends += line_ends;
    return true;
}

// One value of one or two digits, if one stands at the cursor, and the separator after it;
// false where the scan must stop.
template <bool addressed>
bool take_one(Cursor& c, CellBuffer out, AddressPrefix* prefix) {
    const unsigned high = kind_at(c.at), low = kind_at(c.at + 1);
    if (is_digit(high) && is_digit(low)) {
        if (!is_separator(kind_at(c.at + 2))) return false;
        if (out.writes()) out.put_nth(c.n, byte_at(c.at));
        ++c.n;
        c.at += 2;
    } else if (is_digit(high) && is_separator(low)) {
        if (out.writes()) out.put_nth(c.n, static_cast<std::uint8_t>(high));
        ++c.n;
        c.at += 1;
    }
    const unsigned kind = kind_at(c.at);
    if (is_blank(kind)) {
        if (addressed && starts_text_column(c.at[0], c.at[1])) return false;
        ++c.at;
        return true;
    }
    if (!is_line_end(kind)) return false;
    ++c.line_ends;
    c.at += line_end_goes_on(c.at[0], c.at[1]) ? 2 : 1;
    return !addressed || pass_address(c, *prefix);
}

template <bool addressed>
void scan(Scan& scan, CellBuffer out, AddressPrefix* reader_prefix) {
    // A copy of the prefix too, for the same reason as the cursor's.
    AddressPrefix local_prefix = addressed ? *reader_prefix : AddressPrefix();
    AddressPrefix* const prefix = addressed ? &local_prefix : nullptr;
    Cursor c{scan.at, scan.end, out.first, scan.cell - out.first, 0, scan.line_address, false, 0, scan.path};
    const std::size_t until = scan.until - out.first;
    while (c.n < until && c.end - c.at >= value_lookahead) {
        const bool room_for_runs = until - c.n >= run_values &&
                                   c.end - c.at >= static_cast<std::ptrdiff_t>(ShortValues::bytes) + value_lookahead;
        if (c.slow_values == 0 && room_for_runs) {
            const bool took = take_runs<addressed>(c, out, prefix, until);
            if (c.at_line_start) break;
            if (took) continue;
            if (!addressed && take_short_values(c, out, until)) continue;
            c.slow_values = 16;
        }
        if (c.slow_values > 0) --c.slow_values;
        if (!take_one<addressed>(c, out, prefix)) break;
    }
    if (addressed) *reader_prefix = local_prefix;
    scan.at = c.at;
    scan.cell = static_cast<std::uint32_t>(c.first + c.n);
    scan.line_ends += c.line_ends;
    scan.line_address = c.line_address;
    scan.at_line_start = c.at_line_start;
}

}  // namespace

void scan_values(Scan& s, CellBuffer out, AddressPrefix* prefix) {
    assert(on_token_boundary(s.block, s.at, s.end));
    if (prefix != nullptr) {
        scan<true>(s, out, prefix);
    } else {
        scan<false>(s, out, nullptr);
    }
    assert(s.at <= s.end && on_token_boundary(s.block, s.at, s.end));
}

void scan_pairs(Scan& s, CellBuffer out) {
    const char* at = s.at;
    const char* const stop = s.end;
    std::uint32_t cell = s.cell;
    for (; cell < s.until && stop - at >= 2; at += 2) {
        if (!is_digit(kind_at(at)) || !is_digit(kind_at(at + 1))) break;
        if (out.writes()) out.put_nth(cell - out.first, byte_at(at));
        ++cell;
    }
    assert(at <= stop);
    s.at = at;
    s.cell = cell;
}

void AddressPrefix::learn(std::size_t width) {
    if (width == width_) return;
    width_ = width + 2 <= sizeof text_ ? width : 0;
    number_ = ~std::uint64_t{0};
    unsigned char mask[sizeof mask_];
    for (std::size_t i = 0; i < sizeof mask; ++i) {
        mask[i] = i < width_ + 2 ? 0xFF : 0;
        unsigned char one[sizeof byte_one_[i]] = {};
        one[i] = 1;
        std::memcpy(&byte_one_[i], one, sizeof one);
    }
    std::memcpy(&mask_, mask, sizeof mask_);
}

void AddressPrefix::expect(std::uint32_t number) {
    number_ = number;
    char text[sizeof text_] = {};
    io::put_hex(text, width_, number);
    text[width_] = ':';
    text[width_ + 1] = ' ';
    std::memcpy(&text_, text, sizeof text_);
}

}  // namespace forms
