// The streams that the cores read and write: a file, standard output, or a string in the tests.
#pragma once

#include "common/problem.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace io {

// What one read did: the bytes it gave, 0 at the end of the input; or the problem that kept
// it from reading.
struct Read {
    std::size_t bytes = 0;
    Problem problem;
};

// A source of bytes.
class Input {
public:
    virtual ~Input() = default;
    // Reads up to `size` bytes into `buffer`; fewer than asked is not the end.
    virtual Read read(char* buffer, std::size_t size) = 0;
    // Goes back to the start, for reading the input again.
    virtual Problem rewind() = 0;
};

// A place that takes bytes.
class Output {
public:
    virtual ~Output() = default;
    // Writes all `size` bytes, or returns why it could not.
    virtual Problem write(const char* data, std::size_t size) = 0;
};

// Bytes in memory, read as an input.
class BytesInput : public Input {
public:
    BytesInput(const char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    Read read(char* buffer, std::size_t size) override {
        const std::size_t taken = std::min(size, size_ - at_);
        if (taken > 0) std::memcpy(buffer, bytes_ + at_, taken);
        at_ += taken;
        return {taken, {}};
    }

    Problem rewind() override {
        at_ = 0;
        return {};
    }

private:
    const char* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace io
