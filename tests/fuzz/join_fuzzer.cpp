// Fuzzes the joiner's core with any bytes as four lane images (split at each 0xff byte after
// the first byte, which chooses how many bytes each read gives), and checks what it does
// against a plain model of the image form, written separately from it.
#include "lane_join.h"
#include "word_images.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// A lane as runs of (count, value), or the line of its first problem.
struct Lane {
    std::vector<std::pair<std::uint64_t, unsigned>> runs;
    std::uint64_t cells = 0;
    std::uint64_t problem_line = 0;
};

bool all_of(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The number a string of digits stands for, or more than max_cells when it is larger.
std::uint64_t number(const std::string& digits, int base) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (digits.size() - first > 9) return lane_join::max_cells + 1u;
    return std::strtoull(digits.c_str() + first, nullptr, base);
}

Lane model_of(const std::string& text) {
    Lane lane;
    const std::string header = "v2.0 raw";
    if (text.compare(0, header.size(), header) != 0 ||
        (text.size() > header.size() && text[header.size()] != '\r' && text[header.size()] != '\n')) {
        lane.problem_line = 1;
        return lane;
    }
    std::uint64_t line = 1;
    std::size_t at = header.size();
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') ++line;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
            continue;
        }
        if (c == '#') {
            at = text.find('\n', at);
            if (at == std::string::npos) break;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \t\r\n#", at), text.size());
        const std::string token = text.substr(at, end - at);
        at = end;
        const std::size_t star = token.find('*');
        const std::string count = star == std::string::npos ? "1" : token.substr(0, star);
        const std::string value = star == std::string::npos ? token : token.substr(star + 1);
        const char* hex = "0123456789abcdefABCDEF";
        if (!all_of(count, "0123456789") || !all_of(value, hex) || number(value, 16) > 0xFF) {
            lane.problem_line = line;
            return lane;
        }
        lane.cells += number(count, 10);
        if (lane.cells > lane_join::max_cells) {
            lane.problem_line = line;
            return lane;
        }
        lane.runs.emplace_back(number(count, 10), static_cast<unsigned>(number(value, 16)));
    }
    return lane;
}

unsigned cell(const Lane& lane, std::uint64_t n) {
    for (const auto& [count, value] : lane.runs) {
        if (n < count) return value;
        n -= count;
    }
    return 0;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] < 128 ? data[0] % 16 + 1 : SIZE_MAX;
    std::string text[4];
    int k = 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && k < 3) {
            ++k;
        } else {
            text[k] += static_cast<char>(data[i]);
        }
    }
    word_images::TextInput in[4] = {word_images::TextInput(text[0], chunk), word_images::TextInput(text[1], chunk),
                                    word_images::TextInput(text[2], chunk), word_images::TextInput(text[3], chunk)};
    const lane_join::Lanes lanes = {&in[0], &in[1], &in[2], &in[3]};
    const lane_join::Check result = lane_join::check(lanes);

    Lane model[4];
    int bad = -1;
    std::uint64_t cells = 0;
    for (k = 0; k < 4 && bad < 0; ++k) {
        model[k] = model_of(text[k]);
        if (model[k].problem_line != 0) bad = k;
        cells = std::max(cells, model[k].cells);
    }
    check(bool(result.problem) == (bad >= 0));
    if (bad >= 0) {
        check(result.problem.file == io::lane_names[bad] && result.problem.line == model[bad].problem_line);
        return 0;
    }
    check(result.cells == cells);
    if (cells > (1u << 14)) return 0;  // the words would cost more time than they tell

    for (auto& lane : in) lane.rewind();
    word_images::TextOutput words;
    check(!lane_join::join(lanes, result.cells, words, "standard output"));
    std::string expected = "v2.0 raw\n";
    char word[16];
    for (std::uint64_t n = 0; n < cells; ++n) {
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x\n", cell(model[0], n), cell(model[1], n), cell(model[2], n),
                      cell(model[3], n));
        expected += word;
    }
    check(words.text == expected);
    return 0;
}
