// The word image as the split reads it: its start read and kept, so that its form can be told
// from what it holds, and then read again, from memory, by the reader of that form, which reads
// on as far as it needs (what it reads is kept too, for a reader that reads the image twice). A
// UTF-8 byte order mark, which some editors put at the start, is no part of it.
#pragma once

#include "common/problem.h"
#include "common/streams.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace lane_split {

// The start of a word image, as far as it has been read: what its form is told by.
class Start {
public:
    // Lines of the start that the forms are told by, at most.
    static constexpr int lines_kept = 32;

    Start(const char* bytes, std::size_t size);

    std::string_view bytes() const { return bytes_; }

    // Line `number` (from 1 to lines_kept) without its line end ("\n", and a "\r" before it), as
    // far as the start holds it; empty past the start.
    std::string_view line(int number) const { return lines_[static_cast<std::size_t>(number - 1)]; }

private:
    std::string_view bytes_;
    std::array<std::string_view, lines_kept> lines_{};
};

class WordImage : public io::Input {
public:
    // The start that the forms are told by: all of a word image of word_limit words, its
    // line ends Windows' or not, and whatever else an image shows of its form in its first lines.
    static constexpr std::size_t start_bytes = std::size_t{1} << 14;

    // Past these bytes a word image is read on from its file, and read again from there: a word
    // image of word_limit words is a few dozen kilobytes at most, even with comments.
    static constexpr std::size_t most_kept = std::size_t{1} << 18;

    explicit WordImage(io::Input& input) : input_(input) {}

    // Reads the start of the image, up to start_bytes; the problem of data.hex where not a byte
    // of it could be read.
    io::Problem read_start();

    // What is kept of the image, past any byte order mark, and whether it is all of the image:
    // after read_start(), its start. A reader that reads on may move it.
    const char* start() const { return kept_ ? kept_.get() + mark_ : nullptr; }
    std::size_t start_size() const { return size_ > mark_ ? size_ - mark_ : 0; }
    bool whole() const { return whole_; }
    Start start_lines() const { return {start(), start_size()}; }

    // Reads on past the start to the end of the image, for a form that is read whole: at most
    // `most` bytes, past which the problem of data.hex is `too_large`.
    io::Problem read_whole(std::size_t most, const char* too_large);

    // The image from its start, past the mark, as an input for a form's reader.
    io::Read read(char* buffer, std::size_t size) override;
    io::Problem rewind() override;

private:
    io::Problem read_once(std::size_t most);
    io::Read read_input(char* buffer, std::size_t size);
    io::Problem read_on(std::size_t most);
    void make_room(std::size_t room);

    io::Input& input_;
    // What has been read, in a buffer of `room_` bytes that grows: no byte of it is set before it
    // is read into.
    std::unique_ptr<char[]> kept_;
    std::size_t room_ = 0, size_ = 0;
    std::size_t mark_ = 0;  // bytes of the byte order mark at the start of kept_
    std::size_t at_ = 0;    // where read() is in kept_
    bool whole_ = false;    // kept_ holds the whole image
    bool dropped_ = false;  // read() has gone on past most_kept: the input is read on, nothing kept
    std::size_t skip_ = 0;  // bytes of the mark that read() reads past, after a rewind
    // Why the input could not be read on past kept_: told only to a reader that reads that far,
    // as a reader that stops at word_limit words does not.
    io::Problem failed_;
};

}  // namespace lane_split
