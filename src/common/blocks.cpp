/*
 * Feeds a scanner from an Input through one buffer. refill() replaces what is left there,
 * fill_ahead() keeps it and adds more, and both go through read_more(), which notes a problem or
 * the end and then stops all reading until a restart() that succeeds.
 */
#include "common/blocks.h"

#include <cstring>

namespace io {

Blocks::Blocks(Input& input, std::size_t first_size, std::size_t largest)
    : input_(input), size_(first_size), largest_(largest), block_(new char[first_size]) {}

bool Blocks::refill() {
    if (size_ < largest_ && read_ >= 16 * size_) {
        size_ *= 2;
        block_.reset();  // first, so that the larger block may take its place
        block_.reset(new char[size_]);
    }
    ++blocks_;
    next = end = block_.get();
    return read_more();
}

Problem Blocks::restart() {
    next = end = block_.get();
    read_ = 0;
    ++blocks_;
    problem_ = input_.rewind();
    ended_ = bool(problem_);
    return problem_;
}

void Blocks::fill_ahead(std::size_t wanted) {
    const auto left = static_cast<std::size_t>(end - next);
    if (left > 0) std::memmove(block_.get(), next, left);
    next = block_.get();
    end = next + left;
    // Capped at the block's size: on a full block read_more() would ask for 0 bytes and take the 0
    // it gets for the end of the input.
    const char* const enough = next + (wanted < size_ ? wanted : size_);
    while (end < enough && read_more()) {
    }
}

bool Blocks::read_more() {
    if (ended_) return false;
    const auto used = static_cast<std::size_t>(end - block_.get());
    Read got = input_.read(block_.get() + used, size_ - used);
    end += got.bytes;
    read_ += got.bytes;
    problem_ = std::move(got.problem);
    ended_ = got.bytes == 0;
    return !ended_;
}

}  // namespace io
