// A word of an image as read, kept for a message: its first characters and its length, so that
// a word of any length is read in constant memory.
#pragma once

#include "common/problem.h"

#include <cstddef>
#include <string>

namespace io {

class Shown {
public:
    static constexpr std::size_t most = 24;  // characters kept and shown

    void add(char c) {
        if (length_ < most) text_[length_] = c;
        ++length_;
    }

    std::size_t length() const { return length_; }
    // The kept characters: all of them while length() <= most.
    const char* text() const { return text_; }
    std::string quoted() const { return quote(text_, length_, most); }

private:
    char text_[most] = {};
    std::size_t length_ = 0;
};

}  // namespace io
