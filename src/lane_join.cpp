#include "lane_join.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace lane_join {
namespace {

constexpr int eof = -1;
constexpr std::size_t shown_chars = 24;  // of a bad value, in its message
constexpr const char* too_many_cells = "more than 16777216 cells, the most a Logisim memory holds";
constexpr std::size_t chunk_cells = 1024;  // cells decoded from each lane at a time

// What a character is to the image form: a hex digit's value (0 to 15), or one of these.
enum Kind : unsigned char { blank = 16, newline, comment, star, other };

constexpr std::array<unsigned char, 256> make_kinds() {
    std::array<unsigned char, 256> kinds{};
    for (auto& kind : kinds) kind = other;
    for (int c = '0'; c <= '9'; ++c) kinds[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) kinds[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) kinds[c] = static_cast<unsigned char>(c - 'A' + 10);
    kinds[' '] = kinds['\t'] = kinds['\r'] = blank;
    kinds['\n'] = newline;
    kinds['#'] = comment;
    kinds['*'] = star;
    return kinds;
}

constexpr std::array<unsigned char, 256> kinds = make_kinds();

// The kind of `c`, a character or eof (taken as a newline: it ends values and lines).
unsigned kind_of(int c) { return c == eof ? unsigned{newline} : kinds[static_cast<unsigned char>(c)]; }

// One lane image, read in blocks of its own and handed out a batch of cells at a time: a lane
// of 2^24 cells costs no more memory than one of 2, as only the current block is held.
class LaneReader {
public:
    LaneReader(io::Input& in, int lane) : in_(in, block_size), lane_(lane) {}

    // Reads the header line; false, with a problem, when it is not "v2.0 raw".
    bool start() {
        for (const char* expected = io::raw_header; *expected != '\0'; ++expected, advance()) {
            if (peek() != *expected) return fail("the first line must be \"v2.0 raw\"");
        }
        const int c = peek();
        if (c != '\r' && c != '\n' && c != eof) return fail("the first line must be \"v2.0 raw\"");
        return true;
    }

    // Fills `out` with up to `room` next cells: fewer only at the end of the image or on a
    // problem. The common case, plain values between blanks and line ends, stays in one tight
    // loop over the block; the rest goes through next_run().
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
            n += read_plain_cells(out + n, room - n);
            if (n < room && !next_run(run_left_, run_value_)) break;
        }
        return n;
    }

    std::uint32_t cells() const { return cells_; }

    // What is wrong with the lane: that it could not be read, or where it is not in the form.
    io::Problem problem() const {
        if (!in_.error().empty()) return {io::lane_names[lane_], 0, in_.error()};
        return {io::lane_names[lane_], problem_.empty() ? 0 : line_, problem_};
    }

private:
    // Plain values: hex digits ending in a blank or line end, within the block. Stops before
    // anything else (and before a value that the block cuts), for next_run() to read.
    std::size_t read_plain_cells(unsigned char* out, std::size_t room) {
        const std::size_t limit = std::min<std::size_t>(room, max_cells - cells_);
        if (limit == 0) return 0;
        const char* at = in_.next;
        const char* const end = in_.end;  // a local: writes through `out` may alias members
        const char* value_start = at;
        unsigned hex = 0, seen = 0;  // seen: every bit the value has had, to tell one past a byte
        bool in_value = false;
        std::size_t n = 0;
        long lines = 0;
        for (; at != end; ++at) {
            // Two digits and a blank or line end, the form most images are in, in one step.
            if (!in_value && end - at >= 3) {
                const unsigned high = kind_at(at), low = kind_at(at + 1), after = kind_at(at + 2);
                if ((high | low) < 16 && after - blank <= newline - blank) {
                    out[n++] = static_cast<unsigned char>(high << 4 | low);
                    lines += after == newline;
                    at += 2;
                    if (n == limit) {
                        ++at;
                        break;
                    }
                    continue;
                }
            }
            const unsigned kind = kind_at(at);
            if (kind < 16) {
                value_start = in_value ? value_start : at;
                in_value = true;
                hex = hex << 4 | kind;
                seen |= hex;
                continue;
            }
            if (kind - blank > newline - blank) break;
            if (in_value) {
                if (seen > 0xFF) break;
                out[n++] = static_cast<unsigned char>(hex);
                in_value = false;
                hex = seen = 0;
                if (n == limit) break;
            }
            lines += kind == newline;
        }
        in_.next = in_value ? value_start : at;
        line_ += lines;
        cells_ += static_cast<std::uint32_t>(n);
        return n;
    }

    // The next run of `count` cells of `value`, of any form; false at the end of the image or
    // on a problem.
    bool next_run(std::uint32_t& count, unsigned& value) {
        do {
            if (!skip_separators()) return false;
            if (!read_value(count, value)) return false;
        } while (count == 0);
        if (count > max_cells - cells_) return fail(too_many_cells);
        cells_ += count;
        return true;
    }

    static constexpr std::size_t block_size = 1 << 14;

    // The current character, or eof (also when the lane cannot be read further).
    int peek() { return in_.peek(); }

    void advance() { ++in_.next; }

    static unsigned kind_at(const char* at) { return kinds[static_cast<unsigned char>(*at)]; }

    bool fail(std::string reason) {
        problem_ = std::move(reason);
        return false;
    }

    // Skips blanks, line ends and comments; false at the end of the image.
    bool skip_separators() {
        for (;;) {
            if (in_.next == in_.end && !in_.refill()) return false;
            const unsigned kind = kind_at(in_.next);
            if (kind == comment) {
                int c;
                while ((c = peek()) != '\n' && c != eof) advance();
                if (c == eof) return false;
            } else if (kind != blank && kind != newline) {
                return true;
            }
            line_ += kind != blank;
            ++in_.next;
        }
    }

    // Reads VALUE or COUNT*VALUE. A value of any length is read in constant memory: only its
    // first characters are kept, for a message.
    bool read_value(std::uint32_t& count, unsigned& value) {
        char shown[shown_chars];
        std::size_t length = 0;
        bool star_seen = false, count_ok = true, value_ok = true, has_digits = false;
        std::uint64_t number = 0;  // the count, saturating just above max_cells
        unsigned hex = 0;          // the value, saturating just above a byte
        for (int c = peek();; advance(), c = peek()) {
            const unsigned kind = kind_of(c);
            if (kind == blank || kind == newline || kind == comment) break;
            if (length < shown_chars) shown[length] = static_cast<char>(c);
            ++length;
            if (kind == star && !star_seen) {
                star_seen = true;
                count_ok = count_ok && has_digits;
                has_digits = false;
                hex = 0;
                continue;
            }
            has_digits = true;
            if (kind >= 16) {
                value_ok = false;
            } else {
                hex = std::min(hex * 16 + kind, 0x100u);
            }
            if (!star_seen) {
                count_ok = count_ok && kind < 10;
                if (count_ok) number = std::min<std::uint64_t>(number * 10 + kind, max_cells + 1u);
            }
        }
        if (star_seen && !count_ok)
            return fail("bad count in " + quote(shown, length) + ": COUNT*VALUE needs a decimal COUNT");
        if (!value_ok || !has_digits) return fail(quote(shown, length) + " is not a hex value");
        if (hex > 0xFF) return fail(quote(shown, length) + " does not fit in a byte");
        count = star_seen ? static_cast<std::uint32_t>(number) : 1;
        if (count > max_cells) return fail(too_many_cells);
        value = hex;
        return true;
    }

    static std::string quote(const char* shown, std::size_t length) { return io::quote(shown, length, shown_chars); }

    io::Blocks in_;
    int lane_;                    // 0 for data1.hex
    std::uint32_t run_left_ = 0;  // cells of the current run not yet handed out
    unsigned run_value_ = 0;
    std::uint64_t line_ = 1;
    std::uint32_t cells_ = 0;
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
