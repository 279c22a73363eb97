// Word images and the lane images they should give, and inputs and outputs over strings that
// can be made to fail, for the tests.
#pragma once

#include "common/images.h"
#include "common/streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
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

// A word image holding `words` after a header line, each line ended by `line_end`.
inline std::string image_of(const std::vector<std::string>& words, const std::string& line_end = "\n") {
    std::string text = "v2.0 raw" + line_end;
    for (const auto& word : words) text += word + line_end;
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

// The fuzzers' model of lines as the simulator ends them: at a line feed, a carriage return and a
// line feed, or a carriage return; after the last line end comes one more (maybe empty) line.
inline std::vector<std::string> simulator_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            lines.back() += text[at];
            continue;
        }
        if (text.compare(at, 2, "\r\n") == 0) ++at;
        lines.emplace_back();
    }
    return lines;
}

// The fuzzers' model of text saved as UTF-16, as Notepad saves it, written apart from the tools':
// a byte order mark with a NUL among the 62 bytes after it (or fewer than four bytes after it),
// or a NUL in every other one of the first 64 bytes (at least four of them) and text in the
// others.
inline bool utf16(const std::string& text) {
    if (text.rfind("\xff\xfe", 0) == 0 || text.rfind("\xfe\xff", 0) == 0) {
        const std::string head = text.substr(2, 62);
        return head.size() < 4 || head.find('\0') != std::string::npos;
    }
    const std::size_t size = std::min<std::size_t>(text.size(), 64) / 2 * 2;
    if (size < 4) return false;
    bool little = true, big = true;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool text_char = (c >= ' ' && c <= '~') || c == '\t' || c == '\n' || c == '\r';
        little = little && (i % 2 == 1 ? c == 0 : text_char);
        big = big && (i % 2 == 0 ? c == 0 : text_char);
    }
    return little || big;
}

// An input that hands out `text`, at most `chunk` bytes a read, and then ends, or fails with
// `error` if that is set.
class TextInput : public io::Input {
public:
    explicit TextInput(std::string text, std::size_t chunk = SIZE_MAX, std::string error = "")
        : text_(std::move(text)), chunk_(chunk), error_(std::move(error)) {}

    io::Read read(char* buffer, std::size_t size) override {
        if (at_ == text_.size()) return {0, {"", 0, error_}};
        const std::size_t n = std::min({size, chunk_, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return {n, {}};
    }

    io::Problem rewind() override {
        at_ = 0;
        return {};
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::string error_;
    std::size_t at_ = 0;
};

// An output that keeps what it is given, up to `room` bytes, and then fails with `error`.
class TextOutput : public io::Output {
public:
    explicit TextOutput(std::size_t room = SIZE_MAX, std::string error = "No space left on device")
        : room_(room), error_(std::move(error)) {}

    io::Problem write(const char* data, std::size_t size) override {
        if (size > room_ - text.size()) return {"", 0, error_};
        text.append(data, size);
        return {};
    }

    std::string text;

private:
    std::size_t room_;
    std::string error_;
};

}  // namespace word_images
