#include "lane_join.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>

namespace lane_join {
namespace {

using traits = std::istream::traits_type;

constexpr char header[] = "v2.0 raw";
constexpr int eof = traits::eof();
constexpr std::size_t shown_chars = 24;  // of a bad value, in its message

bool ends_value(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == eof; }

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One lane image read a run of equal cells at a time, straight from its stream buffer: a
// lane of 2^24 cells is read as fast as the disk gives it, and only the current value is held.
class LaneReader {
public:
    explicit LaneReader(std::istream& in) : buffer_(*in.rdbuf()) {}

    // Reads the header line; false, with a problem, when it is not "v2.0 raw".
    bool start() {
        for (const char* expected = header; *expected != '\0'; ++expected) {
            if (buffer_.sbumpc() != *expected) return fail("the first line must be \"v2.0 raw\"");
        }
        const int c = buffer_.sgetc();
        if (c != '\r' && c != '\n' && c != eof) return fail("the first line must be \"v2.0 raw\"");
        return true;
    }

    // The next run of `count` cells of `value`; false at the end of the image or on a problem.
    bool next_run(std::uint32_t& count, unsigned& value) {
        do {
            if (!skip_separators()) return false;
            if (!read_value(count, value)) return false;
        } while (count == 0);
        if (count > max_cells - cells_) return fail("more than 16777216 cells, the most a Logisim memory holds");
        cells_ += count;
        return true;
    }

    std::uint32_t cells() const { return cells_; }
    long line() const { return line_; }
    const std::string& problem() const { return problem_; }

private:
    bool fail(std::string reason) {
        problem_ = std::move(reason);
        return false;
    }

    // Skips blanks, line ends and comments; false at the end of the image.
    bool skip_separators() {
        for (int c = buffer_.sgetc();; c = buffer_.snextc()) {
            if (c == '\n') {
                ++line_;
            } else if (c == '#') {
                while ((c = buffer_.snextc()) != '\n' && c != eof) {
                }
                if (c == eof) return false;
                ++line_;
            } else if (c == eof) {
                return false;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return true;
            }
        }
    }

    // Reads VALUE or COUNT*VALUE. A value of any length is read in constant memory: only its
    // first characters are kept, for the message.
    bool read_value(std::uint32_t& count, unsigned& value) {
        std::string shown;
        bool star = false, count_ok = true, value_ok = true, has_digits = false;
        std::uint64_t number = 0;  // the count, saturating just above max_cells
        unsigned hex = 0;          // the value, saturating just above a byte
        for (int c = buffer_.sgetc(); !ends_value(c); c = buffer_.snextc()) {
            if (shown.size() < shown_chars) shown += traits::to_char_type(c);
            if (c == '*' && !star) {
                star = true;
                count_ok = has_digits && count_ok;
                has_digits = false;
                hex = 0;
                continue;
            }
            const int digit = hex_digit(c);
            if (digit < 0) value_ok = false;
            if (!star && (c < '0' || c > '9')) count_ok = false;
            if (!star && count_ok) number = std::min<std::uint64_t>(number * 10 + (c - '0'), max_cells + 1u);
            if (digit >= 0) hex = std::min(hex * 16 + static_cast<unsigned>(digit), 0x100u);
            has_digits = true;
        }
        const std::string quoted = "\"" + shown + (shown.size() == shown_chars ? "...\"" : "\"");
        if (star && !count_ok) return fail("bad count in " + quoted + ": COUNT*VALUE needs a decimal COUNT");
        if (!value_ok || !has_digits) return fail(quoted + " is not a hex value");
        if (hex > 0xFF) return fail(quoted + " does not fit in a byte");
        count = star ? static_cast<std::uint32_t>(std::min<std::uint64_t>(number, max_cells + 1u)) : 1;
        if (count > max_cells) return fail("more than 16777216 cells, the most a Logisim memory holds");
        value = hex;
        return true;
    }

    std::streambuf& buffer_;
    long line_ = 1;
    std::uint32_t cells_ = 0;
    std::string problem_;
};

// One lane's cells in order, then zeros once the lane has ended.
class Cells {
public:
    explicit Cells(std::istream& in) : reader_(in) { ended_ = !reader_.start(); }

    unsigned next() {
        if (left_ == 0 && !ended_) ended_ = !reader_.next_run(left_, value_);
        if (ended_) return 0;
        --left_;
        return value_;
    }

    const LaneReader& reader() const { return reader_; }

private:
    LaneReader reader_;
    std::uint32_t left_ = 0;
    unsigned value_ = 0;
    bool ended_ = false;
};

Problem problem_of(int lane, const LaneReader& reader) {
    if (reader.problem().empty()) return {};
    return {lane, reader.line(), reader.problem()};
}

// The stream of a lane throws when it cannot be read (a directory, an I/O error).
Problem unreadable(int lane) { return {lane, 0, ""}; }

}  // namespace

Check check(const std::array<std::istream*, 4>& lanes) {
    Check result;
    for (int k = 0; k < 4; ++k) {
        try {
            LaneReader reader(*lanes[k]);
            std::uint32_t count = 0;
            unsigned value = 0;
            if (reader.start()) {
                while (reader.next_run(count, value)) {
                }
            }
            result.problem = problem_of(k, reader);
            if (result.problem) return result;
            result.cells = std::max(result.cells, reader.cells());
        } catch (const std::ios_base::failure&) {
            result.problem = unreadable(k);
            return result;
        }
    }
    return result;
}

Problem join(const std::array<std::istream*, 4>& lanes, std::uint32_t cells, std::ostream& words) {
    static constexpr char digits[] = "0123456789abcdef";
    constexpr std::size_t word_line = 9;
    char block[word_line * 4096];
    std::size_t used = 0;
    int k = 0;
    try {
        std::optional<Cells> lane[4];
        for (k = 0; k < 4; ++k) lane[k].emplace(*lanes[k]);
        words << header << '\n';
        for (std::uint32_t n = 0; n < cells; ++n) {
            for (k = 0; k < 4; ++k) {
                const unsigned byte = lane[k]->next();
                block[used++] = digits[byte >> 4];
                block[used++] = digits[byte & 0xF];
            }
            block[used++] = '\n';
            if (used == sizeof block) {
                words.write(block, static_cast<std::streamsize>(used));
                used = 0;
            }
        }
        words.write(block, static_cast<std::streamsize>(used));
        for (k = 0; k < 4; ++k) {
            if (Problem problem = problem_of(k, lane[k]->reader())) return problem;
        }
    } catch (const std::ios_base::failure&) {
        return unreadable(k);
    }
    return {};
}

}  // namespace lane_join
