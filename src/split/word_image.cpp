/*
 * Keeps the first part of an input in a growing buffer, so that it can be looked at and then read
 * again from memory. read() serves the kept bytes first and adds to them one read at a time; once
 * they reach most_kept and are used up, it lets them go and hands over to the input, which stands
 * just past them. From then on rewind() has to go back in the input itself.
 */
#include "split/word_image.h"

#include "common/encoding.h"
#include "common/images.h"

#include <algorithm>
#include <cstring>

namespace lane_split {
namespace {

io::Problem of_word_image(const io::Problem& problem) { return {io::word_image_name, 0, problem.reason}; }

}  // namespace

// The lines are views into `bytes`, so a Start goes stale once its WordImage grows or drops the
// buffer.
Start::Start(const char* bytes, std::size_t size) : bytes_(bytes, size) {
    std::string_view rest = bytes_;
    for (std::string_view& line : lines_) {
        const std::size_t end = rest.find('\n');
        line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

void WordImage::make_room(std::size_t room) {
    if (room <= room_) return;
    std::unique_ptr<char[]> larger(new char[room]);
    if (size_ > 0) std::memcpy(larger.get(), kept_.get(), size_);
    kept_ = std::move(larger);
    room_ = room;
}

io::Problem WordImage::read_once(std::size_t most) {
    if (size_ == room_) make_room(std::min(most, std::max(start_bytes, 2 * room_)));
    const io::Read got = input_.read(kept_.get() + size_, room_ - size_);
    size_ += got.bytes;
    if (got.problem) return of_word_image(got.problem);
    // Only a read of no bytes tells the end: an image of exactly start_bytes is not yet whole
    // after read_start().
    whole_ = got.bytes == 0;
    return {};
}

io::Problem WordImage::read_on(std::size_t most) {
    while (!whole_ && size_ < most) {
        if (io::Problem problem = read_once(most)) return problem;
    }
    return {};
}

io::Problem WordImage::read_start() {
    failed_ = read_on(start_bytes);
    if (io::starts_utf8_mark(kept_.get(), size_)) mark_ = 3;
    return size_ == 0 ? failed_ : io::Problem{};
}

io::Problem WordImage::read_whole(std::size_t most, const char* too_large) {
    if (failed_) return failed_;
    // One byte beyond `most` is asked for, so that an image of exactly `most` bytes can be told
    // from a longer one.
    if (io::Problem problem = read_on(mark_ + most + 1)) return problem;
    if (size_ - mark_ > most) return {io::word_image_name, 0, too_large};
    whole_ = true;
    return {};
}

io::Read WordImage::read(char* buffer, std::size_t size) {
    if (dropped_) return read_input(buffer, size);
    if (at_ == start_size() && !whole_ && !failed_ && size_ < most_kept) failed_ = read_once(most_kept);
    const std::size_t n = std::min(size, start_size() - at_);
    if (n > 0) {
        std::memcpy(buffer, start() + at_, n);
        at_ += n;
        return {n, {}};
    }
    if (whole_ || failed_) return {0, failed_};
    // Past most_kept: the rest is read from the input, and what was kept is let go of, so that a
    // line of megabytes costs no more memory than a short one.
    kept_.reset();
    room_ = size_ = 0;
    dropped_ = true;
    return input_.read(buffer, size);
}

io::Read WordImage::read_input(char* buffer, std::size_t size) {
    // After a rewind, the byte order mark is read past again.
    while (skip_ > 0) {
        char mark[3];
        // The mark may come in pieces: reads of 1 and 2 bytes take skip_ from 3 to 2 to 0.
        const io::Read got = input_.read(mark, skip_);
        if (got.problem || got.bytes == 0) return {0, of_word_image(got.problem)};
        skip_ -= got.bytes;
    }
    return input_.read(buffer, size);
}

io::Problem WordImage::rewind() {
    at_ = 0;
    if (!dropped_) return {};
    skip_ = mark_;
    if (io::Problem problem = input_.rewind()) return of_word_image(problem);
    return {};
}

}  // namespace lane_split
