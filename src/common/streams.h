// The streams that the cores read and write: a file, standard output, or a string in the tests.
#pragma once

#include "common/problem.h"

#include <cstddef>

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

}  // namespace io
