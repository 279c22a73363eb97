// A fingerprint of a stream's bytes, to tell whether a file still holds the bytes it held: their
// number and two sums over them, taken eight bytes at a time. Cheap enough to take of every
// byte read, and the same however the bytes were split into reads. lane_split's journal keeps
// it of each new lane image, to tell later whether that image is in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io {

// mix() of four words at a time, `size` bytes of them, into four first and four second sums. In
// a file of its own, where compilers turn its loop into vector instructions.
void sum_words(std::uint64_t (&first)[4], std::uint64_t (&second)[4], const char* data, std::size_t size);

class Fingerprint {
public:
    void add(const char* data, std::size_t size) {
        while (size > 0 && (bytes_ % 8 != 0 || (bytes_ / 8) % ways != 0)) take_byte(*data++), --size;
        const std::size_t whole = size / (8 * ways) * (8 * ways);
        sum_words(first_, second_, data, whole);
        data += whole;
        bytes_ += whole;
        size -= whole;
        while (size > 0) take_byte(*data++), --size;
    }

    // The fingerprint in one number: what a journal keeps of a file it is to tell again.
    std::uint64_t digest() const {
        std::uint64_t digest = bytes_;
        const auto take = [&digest](std::uint64_t value) {
            digest = (digest ^ value) * 0x9e3779b97f4a7c15u;
            digest ^= digest >> 29;
        };
        for (std::size_t way = 0; way < ways; ++way) take(first_[way]), take(second_[way]);
        std::uint64_t tail = 0;
        std::memcpy(&tail, part_, bytes_ % 8);
        take(tail);
        return digest;
    }

    bool operator==(const Fingerprint& other) const {
        return bytes_ == other.bytes_ && std::memcmp(first_, other.first_, sizeof first_) == 0 &&
               std::memcmp(second_, other.second_, sizeof second_) == 0 &&
               std::memcmp(part_, other.part_, bytes_ % 8) == 0;
    }
    bool operator!=(const Fingerprint& other) const { return !(*this == other); }

private:
    // Word n of the stream goes to sums n % ways, so that a few words are summed at once.
    static constexpr std::size_t ways = 4;  // as sum_words() takes them

    // The second sum weighs each word by its place, so that moved words change it too. The loop
    // in add() does the same for `ways` words at a time.
    static void mix(std::uint64_t& first, std::uint64_t& second, const char* word) {
        std::uint64_t value;
        std::memcpy(&value, word, sizeof value);
        first += value;
        second += first;
    }

    void take_byte(char c) {
        part_[bytes_ % 8] = c;
        if (++bytes_ % 8 != 0) return;
        const std::size_t way = (bytes_ / 8 - 1) % ways;
        mix(first_[way], second_[way], part_);
    }

    std::uint64_t bytes_ = 0;
    std::uint64_t first_[ways] = {}, second_[ways] = {};
    char part_[8] = {};  // the bytes of a word not yet whole
};

// The digest of the fingerprint of a whole text.
inline std::uint64_t digest_of(const char* data, std::size_t size) {
    Fingerprint fingerprint;
    fingerprint.add(data, size);
    return fingerprint.digest();
}

}  // namespace io
