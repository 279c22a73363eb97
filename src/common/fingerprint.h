// A fingerprint of a stream's bytes, to tell whether two readings of a file gave the same
// bytes: their number and two sums over them, taken eight bytes at a time. Cheap enough to
// take of every byte read, and the same however the bytes were split into reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io {

class Fingerprint {
public:
    void add(const char* data, std::size_t size) {
        while (size > 0 && bytes_ % 8 != 0) take_byte(*data++), --size;
        for (; size >= 8; data += 8, size -= 8) {
            std::uint64_t word;
            std::memcpy(&word, data, sizeof word);
            mix(word);
            bytes_ += 8;
        }
        while (size > 0) take_byte(*data++), --size;
    }

    bool operator==(const Fingerprint& other) const {
        return bytes_ == other.bytes_ && first_ == other.first_ && second_ == other.second_ &&
               std::memcmp(part_, other.part_, bytes_ % 8) == 0;
    }
    bool operator!=(const Fingerprint& other) const { return !(*this == other); }

private:
    // The second sum weighs each word by its place, so that moved words change it too.
    void mix(std::uint64_t word) {
        first_ += word;
        second_ += first_;
    }

    void take_byte(char c) {
        part_[bytes_ % 8] = c;
        if (++bytes_ % 8 != 0) return;
        std::uint64_t word;
        std::memcpy(&word, part_, sizeof word);
        mix(word);
    }

    std::uint64_t bytes_ = 0, first_ = 0, second_ = 0;
    char part_[8] = {};  // the bytes of a word not yet whole
};

}  // namespace io
