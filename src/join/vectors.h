// The two shapes lane_join takes many bytes at a time: sixteen values of two hex digits, the
// scanner's, and words made of four lanes' cells, the writer's. Each has a portable form and,
// where the compiler targets SSE2 (every x86-64 processor has it), a vector form; both are
// built, and the tests and fuzzers run both and compare them.
#pragma once

#include "join/grammar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LANE_JOIN_SSE2 1
#else
#define LANE_JOIN_SSE2 0
#endif

namespace lane_join {

// Which form the shapes are taken in: the vector one where this build has it, or the portable.
enum class Path { vectors, portable };

// Sixteen values of two hex digits, each followed by a blank or a LF: 48 bytes, the whole of a
// line of values as Logisim-evolution writes them, or sixteen of lane_split's one a line.
inline constexpr std::size_t sixteen_values_bytes = 48;

// Where in the 48 bytes a value's digits stand, a bit each: all but every third byte.
inline constexpr std::uint64_t all_48 = (std::uint64_t{1} << 48) - 1;
inline constexpr std::uint64_t separator_bits = all_48 / 7 * 4;  // 0b100 repeated: bytes 2, 5, ..., 47
inline constexpr std::uint64_t digit_bits = all_48 & ~separator_bits;
inline constexpr std::uint64_t last_bit = std::uint64_t{1} << 47;

// The bits set, counted in parallel within the word: a fixed dozen instructions.
inline unsigned count_bits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((bits * 0x0101010101010101) >> 56);
}

// Whether the values' digits and separators, a bit each of where they stand, are the shape:
// on an addressed line blanks between the values and a LF after the last, the writer's line.
template <bool addressed>
bool separators_fit(std::uint64_t digits, std::uint64_t blanks, std::uint64_t line_ends) {
    if ((digits & digit_bits) != digit_bits) return false;
    if (addressed) return (blanks & separator_bits) == (separator_bits & ~last_bit) && (line_ends & last_bit) != 0;
    return ((blanks | line_ends) & separator_bits) == separator_bits;
}

namespace portable {

// The values' bytes from their digits' kinds.
inline void take_values(const char* at, std::uint8_t* out) {
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = static_cast<std::uint8_t>(kind_at(at + 3 * i) << 4 | kind_at(at + 3 * i + 1));
    }
}

// Where its separators are, and which may be blanks and which line ends.
template <bool addressed>
struct Shape {
    unsigned char separator[sixteen_values_bytes];
    unsigned char blank[sixteen_values_bytes];
    unsigned char newline[sixteen_values_bytes];

    constexpr Shape() : separator(), blank(), newline() {
        for (std::size_t i = 0; i < sixteen_values_bytes; ++i) {
            separator[i] = i % 3 == 2;
            const bool last = i == sixteen_values_bytes - 1;
            blank[i] = separator[i] && (!addressed || !last);
            newline[i] = separator[i] && (!addressed || last);
        }
    }
};

template <bool addressed>
inline constexpr Shape<addressed> shape{};

// The same, in a loop of fixed length over plain bytes, free of branches and divisions, which
// compilers turn into a few vector instructions.
template <bool addressed>
bool sixteen_values(const char* at, std::uint8_t* out, unsigned& line_ends) {
    const Shape<addressed>& s = shape<addressed>;
    unsigned char bad = 0, ends = 0;
    for (std::size_t i = 0; i < sixteen_values_bytes; ++i) {
        const auto c = static_cast<unsigned char>(at[i]);
        const unsigned char newline = c == '\n', blank = c == ' ';
        const unsigned char digit = static_cast<unsigned char>(c - '0') < 10;
        const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a') < 6;
        const unsigned char separator_ok =
            addressed ? (newline & s.newline[i]) | (blank & s.blank[i]) : newline | blank;
        bad |= static_cast<unsigned char>((s.separator[i] & (separator_ok ^ 1)) |
                                          ((s.separator[i] ^ 1) & ((digit | letter) ^ 1)));
        ends = static_cast<unsigned char>(ends + newline);
    }
    if (bad != 0) return false;
    take_values(at, out);
    line_ends = ends;
    return true;
}

// Each byte as its two lower-case hex digits.
struct HexPairs {
    char pair[256][2];
    constexpr HexPairs() : pair() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            pair[byte][0] = "0123456789abcdef"[byte >> 4];
            pair[byte][1] = "0123456789abcdef"[byte & 0xF];
        }
    }
};
inline constexpr HexPairs hex_pairs{};

inline void format_words(const std::array<const std::uint8_t*, 4>& lanes, std::size_t from, std::size_t to, char* text,
                         std::size_t word_size) {
    for (std::size_t n = from; n < to; ++n) {
        for (std::size_t k = 0; k < 4; ++k) std::memcpy(text + n * word_size + 2 * k, hex_pairs.pair[lanes[k][n]], 2);
    }
}

}  // namespace portable

#if LANE_JOIN_SSE2
namespace sse2 {

// Of each byte of `c`, whether it is a hex digit: all ones if so.
inline __m128i hex_digits(__m128i c) {
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    return _mm_or_si128(is_digit, is_letter);
}

inline std::uint64_t bits_of(__m128i mask, int part) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * part);
}

template <bool addressed>
bool sixteen_values(const char* at, std::uint8_t* out, unsigned& line_ends) {
    std::uint64_t digits = 0, blanks = 0, ends = 0;
    for (int part = 0; part < 3; ++part) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        digits |= bits_of(hex_digits(c), part);
        blanks |= bits_of(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), part);
        ends |= bits_of(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')), part);
    }
    if (!separators_fit<addressed>(digits, blanks, ends)) return false;
    portable::take_values(at, out);
    line_ends = count_bits(ends);
    return true;
}

// Sixteen nibbles, a byte each, as hex digits.
inline __m128i hex_text(__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// Four words, their bytes most significant first, as their digits at four places of `text`.
inline void put_four_words(__m128i words, char* text, std::size_t word_size) {
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(words, 4), low_nibbles);
    const __m128i low = _mm_and_si128(words, low_nibbles);
    const __m128i first_two = hex_text(_mm_unpacklo_epi8(high, low));
    const __m128i last_two = hex_text(_mm_unpackhi_epi8(high, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text), first_two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + word_size), _mm_srli_si128(first_two, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + 2 * word_size), last_two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + 3 * word_size), _mm_srli_si128(last_two, 8));
}

// Words from..to, sixteen at a time: the four lanes' bytes interleaved, lane 1 first.
inline std::size_t format_words(const std::array<const std::uint8_t*, 4>& lanes, std::size_t from, std::size_t to,
                                char* text, std::size_t word_size) {
    std::size_t n = from;
    for (; to - n >= 16; n += 16) {
        __m128i lane[4];
        for (std::size_t k = 0; k < 4; ++k) lane[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[k] + n));
        const __m128i first_pairs = _mm_unpacklo_epi8(lane[0], lane[1]),
                      last_pairs = _mm_unpacklo_epi8(lane[2], lane[3]);
        const __m128i first_pairs_2 = _mm_unpackhi_epi8(lane[0], lane[1]),
                      last_pairs_2 = _mm_unpackhi_epi8(lane[2], lane[3]);
        char* const at = text + n * word_size;
        put_four_words(_mm_unpacklo_epi16(first_pairs, last_pairs), at, word_size);
        put_four_words(_mm_unpackhi_epi16(first_pairs, last_pairs), at + 4 * word_size, word_size);
        put_four_words(_mm_unpacklo_epi16(first_pairs_2, last_pairs_2), at + 8 * word_size, word_size);
        put_four_words(_mm_unpackhi_epi16(first_pairs_2, last_pairs_2), at + 12 * word_size, word_size);
    }
    return n;
}

}  // namespace sse2
#endif

// Whether the 48 bytes at `at` are sixteen values of two hex digits, each followed by a blank
// or a LF; on an addressed line, blanks between them and a LF after the last. If they are,
// their bytes go to `out` and the count of LFs among them to `line_ends`.
template <bool addressed>
bool sixteen_values(const char* at, std::uint8_t* out, unsigned& line_ends, Path path) {
#if LANE_JOIN_SSE2
    if (path == Path::vectors) return sse2::sixteen_values<addressed>(at, out, line_ends);
#endif
    static_cast<void>(path);
    return portable::sixteen_values<addressed>(at, out, line_ends);
}

// The text of words `from` to `to`, each of eight hex digits at `text` + n * `word_size`:
// word n of the cells at `lanes[0][n]` to `lanes[3][n]`, lane 1 the most significant byte.
// The bytes between the words are left as they are.
inline void format_words(const std::array<const std::uint8_t*, 4>& lanes, std::size_t from, std::size_t to, char* text,
                         std::size_t word_size, Path path) {
#if LANE_JOIN_SSE2
    if (path == Path::vectors) from = sse2::format_words(lanes, from, to, text, word_size);
#endif
    static_cast<void>(path);
    portable::format_words(lanes, from, to, text, word_size);
}

}  // namespace lane_join
