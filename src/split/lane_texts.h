// The four lane images as the split makes them: the "v2.0 raw" header, then two characters and a
// line end a word, in room for the most words the tool splits.
#pragma once

#include "common/images.h"

#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <string>

namespace lane_split {

// The most words the tool splits. It has always stopped at 1021, and the memories and
// scripts of its users are sized for that.
inline constexpr int word_limit = 1021;

// Characters of a word in the word image, and so of a data line that holds one.
inline constexpr int word_chars = 8;

class LaneTexts {
public:
    LaneTexts() : text_(new char[4 * room]) {
        for (std::size_t k = 0; k < 4; ++k) std::memcpy(&text_[k * room], io::raw_header_line, io::raw_header_size);
    }

    // Takes the eight characters of a word at `word`: characters 2k-1 and 2k go to lane k. The
    // caller takes at most word_limit words.
    void add(const char* word) {
        assert(words_ < word_limit);
        char* const cell = &text_[used_];
        std::memcpy(cell, word, 2);
        std::memcpy(cell + room, word + 2, 2);
        std::memcpy(cell + 2 * room, word + 4, 2);
        std::memcpy(cell + 3 * room, word + 6, 2);
        cell[2] = cell[room + 2] = cell[2 * room + 2] = cell[3 * room + 2] = '\n';
        used_ += 3;
        ++words_;
    }

    int words() const { return words_; }

    std::array<std::string, 4> take() const {
        std::array<std::string, 4> lanes;
        for (std::size_t k = 0; k < 4; ++k) lanes[k].assign(&text_[k * room], used_);
        return lanes;
    }

private:
    // Bytes of a lane image of word_limit words. The four are made in one block, none of whose
    // bytes is set before its cell is: a lane image of any size costs only what it holds.
    static constexpr std::size_t room = io::raw_header_size + 3 * word_limit;

    std::unique_ptr<char[]> text_;
    std::size_t used_ = io::raw_header_size;  // bytes of each lane image
    int words_ = 0;
};

}  // namespace lane_split
