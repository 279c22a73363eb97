// Word images and the lane images they should give, and a stream that fails, for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

namespace word_images {

// The four lane texts for `words`, each word given as the eight characters the tool should
// copy, with `eol` ending every line.
inline std::array<std::string, 4> lanes_of(const std::vector<std::string>& words, const std::string& eol = "\n") {
    std::array<std::string, 4> text;
    for (auto& lane : text) lane = "v2.0 raw" + eol;
    for (const auto& word : words) {
        for (std::size_t k = 0; k < 4; ++k) text[k] += word.substr(2 * k, 2) + eol;
    }
    return text;
}

// `count` different words: 00000000, 00000001, ...
inline std::vector<std::string> numbered(int count) {
    std::vector<std::string> words;
    char word[16];
    for (int n = 0; n < count; ++n) {
        std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(n));
        words.push_back(word);
    }
    return words;
}

// A word image holding `words` after a header line.
inline std::string image_of(const std::vector<std::string>& words) {
    std::string text = "v2.0 raw\n";
    for (const auto& word : words) text += word + "\n";
    return text;
}

enum class Letters { upper, lower, mixed };

// `word` as eight hex digits, the letters in upper case, lower case or either at random.
inline std::string hex_word(std::uint32_t word, Letters letters, std::mt19937& random) {
    static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (word >> shift) & 0xF;
        const bool up = letters == Letters::upper || (letters == Letters::mixed && random() % 2 == 0);
        text += up ? upper[digit] : lower[digit];
    }
    return text;
}

// Hands out its text, then fails as a file that cannot be read further does (the standard
// library's file buffers throw).
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string text_;
};

}  // namespace word_images
