// What the cores and the two programs share: the images' names and header, the streams the
// cores read and write, and the problem that a core or a program reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace io {

// The header line of a "v2.0 raw" image, without its line end.
inline constexpr char raw_header[] = "v2.0 raw";

inline constexpr char word_image_name[] = "data.hex";
inline constexpr const char* lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};

// What went wrong, and where: a message "FILE:LINE: REASON", or "FILE: REASON" when the
// problem is with the whole file (line 0). No reason means no problem.
struct Problem {
    std::string file;
    std::uint64_t line = 0;
    std::string reason;

    explicit operator bool() const { return !reason.empty(); }
};

// The one line that tells of `problem`, without its line end: "TOOL: FILE:LINE: REASON".
std::string message(const char* tool, const Problem& problem);

// The text of `bytes` in double quotes, at most `shown` of them followed by "..." when there
// are more. Control and non-ASCII bytes, backslashes and quotes are escaped, so that the
// message stays one line of plain text.
std::string quote(const char* bytes, std::size_t length, std::size_t shown);

// What one read did: the bytes it gave, 0 at the end of the input; or, when `error` is not
// empty, the system's reason why it failed.
struct Read {
    std::size_t bytes = 0;
    std::string error;
};

// A source of bytes: a file, standard input, or a string in the tests.
class Input {
public:
    virtual ~Input() = default;
    // Reads up to `size` bytes into `buffer`; fewer than asked is not the end.
    virtual Read read(char* buffer, std::size_t size) = 0;
};

// A place that takes bytes.
class Output {
public:
    virtual ~Output() = default;
    // Writes all `size` bytes, or returns the system's reason why it could not.
    virtual std::string write(const char* data, std::size_t size) = 0;
};

// An Input read a block at a time, for the cores' own scanning loops: [next, end) is what is
// left of the current block. A long input is read in ever larger blocks, up to `largest`: fewer
// reads for it, while a short one costs no more memory than one small block.
class Blocks {
public:
    Blocks(Input& input, std::size_t first_size, std::size_t largest)
        : input_(input), size_(first_size), largest_(largest), block_(new char[first_size]) {}

    const char* next = nullptr;
    const char* end = nullptr;

    // Reads the next block; false at the end of the input or on an error, which error() tells.
    bool refill() {
        if (size_ < largest_ && read_ >= 16 * size_) {
            size_ *= 2;
            block_.reset();  // first, so that the larger block may take its place
            block_.reset(new char[size_]);
        }
        next = end = block_.get();
        return read_more();
    }

    // Moves what is left of the block to its start and reads on until the block is full or the
    // input ends: a look as far ahead as a block holds, for a reader that cannot go back.
    void fill_ahead() {
        const auto left = static_cast<std::size_t>(end - next);
        if (left > 0) std::memmove(block_.get(), next, left);
        next = block_.get();
        end = next + left;
        while (end != next + size_ && read_more()) {
        }
    }

    // The next byte, or -1 at the end of the input (or on an error).
    int peek() {
        if (next == end && !refill()) return -1;
        return static_cast<unsigned char>(*next);
    }

    const std::string& error() const { return error_; }

private:
    // Reads into the room after `end`; false at the end of the input or on an error.
    bool read_more() {
        if (ended_) return false;
        const auto used = static_cast<std::size_t>(end - block_.get());
        const Read got = input_.read(block_.get() + used, size_ - used);
        end += got.bytes;
        read_ += got.bytes;
        error_ = got.error;
        ended_ = got.bytes == 0;
        return !ended_;
    }

    Input& input_;
    std::size_t size_;
    std::size_t largest_;
    std::size_t read_ = 0;           // bytes read so far
    std::unique_ptr<char[]> block_;  // not cleared: only what a read fills is used
    std::string error_;
    bool ended_ = false;  // nothing more is read once the input has ended or failed
};

}  // namespace io
