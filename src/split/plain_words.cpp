#include "split/plain_words.h"

#include "common/images.h"

#include <cstdint>
#include <cstring>

namespace lane_split {
namespace {

// Each byte of a word of eight bytes set to `byte`.
constexpr std::uint64_t bytes_of(std::uint8_t byte) { return 0x0101010101010101u * byte; }

// The high bit of each byte of `x`, whose bytes are all below 0x80, where that byte is at least
// `least` (at most 0x80): adding 0x80 - least carries into the high bit exactly then, and into no
// other byte.
constexpr std::uint64_t at_least(std::uint64_t x, std::uint8_t least) {
    return (x + bytes_of(static_cast<std::uint8_t>(0x80 - least))) & bytes_of(0x80);
}

// Whether the eight characters at `at` are hex digits, as forms/grammar.h has them (0-9, a-f,
// A-F), tested all eight at once: with the case bit set, a digit is 0x30 to 0x39 and a letter
// 0x61 to 0x66; of the characters that land there, the control characters 0x10 to 0x19 alone
// have neither 0x20 nor 0x40 set. The order of the bytes in `x` does not matter.
bool eight_hex_digits(const char* at) {
    std::uint64_t x = 0;
    std::memcpy(&x, at, sizeof x);
    if ((x & bytes_of(0x80)) != 0) return false;
    const std::uint64_t folded = x | bytes_of(0x20);
    const std::uint64_t digit = at_least(folded, 0x30) & ~at_least(folded, 0x3a);
    const std::uint64_t letter = at_least(folded, 0x61) & ~at_least(folded, 0x67);
    const std::uint64_t printable = at_least(x & bytes_of(0x60), 0x20);
    return ((digit | letter) & printable) == bytes_of(0x80);
}

// Where the line after a word that ends at `at` starts, past "\n" or "\r\n", or `end` for the
// last line without one; null where the word is followed by anything else.
const char* past_line_end(const char* at, const char* end) {
    if (at == end) return end;
    if (*at == '\n') return at + 1;
    if (*at == '\r' && end - at >= 2 && at[1] == '\n') return at + 2;
    return nullptr;
}

}  // namespace

bool split_plain(const char* image, std::size_t size, LaneTexts& lanes) {
    const char* const end = image + size;
    const void* const header_end = std::memchr(image, '\n', size);
    // A header that starts with a hex digit may be the first word of a dump without one: the
    // reference reader warns of it.
    if (header_end == nullptr || (size > 0 && io::hex_value(image[0]) >= 0)) return false;
    const char* at = static_cast<const char*>(header_end) + 1;
    if (at == end) return false;  // no word: the reference reader warns of that
    // A carriage return alone ends a line for the simulators' reader: under a header of theirs,
    // the words may then be a memory that they saved.
    const std::size_t header_size = static_cast<std::size_t>(at - image) - 1;
    if (std::memchr(image, '\r', header_size > 0 && image[header_size - 1] == '\r' ? header_size - 1 : header_size)) {
        return false;
    }
    while (at != end) {
        if (end - at < word_chars || lanes.words() == word_limit || !eight_hex_digits(at)) return false;
        const char* const next = past_line_end(at + word_chars, end);
        if (next == nullptr) return false;
        lanes.add(at);
        at = next;
    }
    return true;
}

}  // namespace lane_split
