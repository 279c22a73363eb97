// The two shapes lane_join takes many bytes at a time: values of two hex digits, 16 or 32 at a
// time, the scanner's, and words made of four lanes' cells, the writer's. Each has a portable form and,
// where the compiler targets SSE2 (every x86-64 processor has it), a vector form; both are
// built, and the tests and fuzzers run both and compare them.
#pragma once

#include "common/images.h"
#include "forms/grammar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define FORMS_SSE2 1
#else
#define FORMS_SSE2 0
#endif

namespace forms {

// Which form the shapes are taken in: the vector one where this build has it, or the portable.
enum class Path { vectors, portable };

// Sixteen values of two hex digits, each followed by a blank or a LF: 48 bytes, the whole of a
// line of values as Logisim-evolution writes them, or sixteen of lane_split's one a line.
inline constexpr std::size_t sixteen_values_bytes = 48;

// The bits set, counted in parallel within the word: a fixed dozen instructions.
inline unsigned count_bits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((bits * 0x0101010101010101) >> 56);
}

namespace portable {

// The values' bytes from their digits' kinds.
inline void take_values(const char* at, std::uint8_t* out) {
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = byte_at(at + 3 * i);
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

// sixteen_values() below, checked in a loop of fixed length over plain bytes, free of branches
// and divisions, which compilers turn into a few vector instructions.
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
            pair[byte][0] = io::hex_digits[byte >> 4];
            pair[byte][1] = io::hex_digits[byte & 0xF];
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

#if FORMS_SSE2
namespace sse2 {

// Of each byte of `c`, whether it is a hex digit (all ones if so), and its value as one.
inline __m128i hex_digits(__m128i c, __m128i& nibbles) {
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    nibbles =
        _mm_or_si128(_mm_and_si128(is_digit, digit), _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    return _mm_or_si128(is_digit, is_letter);
}

// One perfect shuffle of the 96 bytes in `v`: byte p of the first half goes to place 2p, byte
// p of the second half to 2p + 1; that is, byte p to 2p modulo 95 (the last stays). Five of
// them take byte p to 32p = 96p / 3 modulo 95: byte 3m to m, 3m + 1 to 32 + m and 3m + 2 to
// 64 + m. So 32 values of two digits and a separator come apart into their first digits,
// their second digits and their separators, 32 of each in order.
inline void perfect_shuffle(__m128i (&v)[6]) {
    const __m128i a0 = v[0], a1 = v[1], a2 = v[2], b0 = v[3], b1 = v[4], b2 = v[5];
    v[0] = _mm_unpacklo_epi8(a0, b0);
    v[1] = _mm_unpackhi_epi8(a0, b0);
    v[2] = _mm_unpacklo_epi8(a1, b1);
    v[3] = _mm_unpackhi_epi8(a1, b1);
    v[4] = _mm_unpacklo_epi8(a2, b2);
    v[5] = _mm_unpackhi_epi8(a2, b2);
}

// Takes apart 16 values at `first` and 16 at `second`, or zeros where that is null: their
// first digits into v[0] and v[1], their second into v[2] and v[3], their separators into v[4]
// and v[5].
inline void take_apart(const char* first, const char* second, __m128i (&v)[6]) {
    for (int part = 0; part < 3; ++part) {
        v[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * part));
        v[part + 3] = second != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * part))
                                        : _mm_setzero_si128();
    }
    for (int round = 0; round < 5; ++round) perfect_shuffle(v);
}

// Whether the 16 values taken apart in v at `half` (0 or 1) have hex digits and separators
// that `fit`, and if so their bytes at `out`.
template <typename Fit>
bool take_half(const __m128i (&v)[6], int half, Fit fit, std::uint8_t* out) {
    __m128i high, low;
    const __m128i digits = _mm_and_si128(hex_digits(v[half], high), hex_digits(v[2 + half], low));
    if (_mm_movemask_epi8(_mm_and_si128(digits, fit(v[4 + half]))) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_slli_epi16(high, 4), low));
    return true;
}

inline __m128i blank_or_newline(__m128i separators) {
    return _mm_or_si128(_mm_cmpeq_epi8(separators, _mm_set1_epi8(' ')),
                        _mm_cmpeq_epi8(separators, _mm_set1_epi8('\n')));
}

// On an addressed line: blanks after the first fifteen values, a LF after the last.
inline __m128i a_writers_line(__m128i separators) {
    return _mm_cmpeq_epi8(
        separators, _mm_setr_epi8(' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\n'));
}

inline unsigned newlines(__m128i separators) {
    return count_bits(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(separators, _mm_set1_epi8('\n')))));
}

template <bool addressed>
bool sixteen_values(const char* at, std::uint8_t* out, unsigned& line_ends) {
    __m128i v[6];
    take_apart(at, nullptr, v);
    if (!take_half(v, 0, addressed ? a_writers_line : blank_or_newline, out)) return false;
    line_ends = newlines(v[4]);
    return true;
}

template <bool addressed>
bool thirty_two_values(const char* first, const char* second, std::uint8_t* out, unsigned& line_ends) {
    __m128i v[6];
    take_apart(first, second, v);
    const auto fit = addressed ? a_writers_line : blank_or_newline;
    if (!take_half(v, 0, fit, out) || !take_half(v, 1, fit, out + 16)) return false;
    line_ends = newlines(v[4]) + newlines(v[5]);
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
#if FORMS_SSE2
    if (path == Path::vectors) return sse2::sixteen_values<addressed>(at, out, line_ends);
#endif
    static_cast<void>(path);
    return portable::sixteen_values<addressed>(at, out, line_ends);
}

// The same for sixteen values at `first` and sixteen at `second`: the next 48 bytes, or on
// an addressed line the values of the next line.
template <bool addressed>
bool thirty_two_values(const char* first, const char* second, std::uint8_t* out, unsigned& line_ends, Path path) {
#if FORMS_SSE2
    if (path == Path::vectors) return sse2::thirty_two_values<addressed>(first, second, out, line_ends);
#endif
    static_cast<void>(path);
    unsigned second_ends = 0;
    if (!portable::sixteen_values<addressed>(first, out, line_ends) ||
        !portable::sixteen_values<addressed>(second, out + 16, second_ends)) {
        return false;
    }
    line_ends += second_ends;
    return true;
}

// The text of words `from` to `to`, each of eight hex digits at `text` + n * `word_size`:
// word n of the cells at `lanes[0][n]` to `lanes[3][n]`, lane 1 the most significant byte.
// The bytes between the words are left as they are.
inline void format_words(const std::array<const std::uint8_t*, 4>& lanes, std::size_t from, std::size_t to, char* text,
                         std::size_t word_size, Path path) {
#if FORMS_SSE2
    if (path == Path::vectors) from = sse2::format_words(lanes, from, to, text, word_size);
#endif
    static_cast<void>(path);
    portable::format_words(lanes, from, to, text, word_size);
}

}  // namespace forms
