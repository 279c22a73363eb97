// Fuzzes the splitter's core with any bytes as the word image, and checks what it does
// against a plain model of the word image's rules, written separately from the core.
#include "lane_split.h"
#include "word_images.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the word image says, read the simple way: whole lines in memory.
struct Model {
    std::vector<std::string> words;
    std::uint64_t short_line = 0;
    int short_length = 0;
    std::uint64_t first_unsplit = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Model model_of(const std::string& text) {
    Model model;
    const auto lines = lines_of(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::uint64_t number = i + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (model.words.size() == 1021) {
            model.first_unsplit = number;
            break;
        }
        const std::size_t length = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
        if (length < 8) {
            model.short_line = number;
            model.short_length = static_cast<int>(length);
            break;
        }
        model.words.push_back(line.substr(0, 8));
    }
    return model;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

// The first byte chooses how many bytes each read gives; the rest is the word image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    word_images::TextInput in(text, data[0] < 128 ? data[0] % 16 + 1 : SIZE_MAX);
    const lane_split::Split split = lane_split::split(in);
    const Model model = model_of(text);

    check(split.problem.line == model.short_line);
    if (model.short_line != 0) {
        check(split.problem.reason ==
              "a word needs eight characters, this line has " + std::to_string(model.short_length));
        return 0;
    }
    check(!split.problem);
    check(split.unsplit.line == model.first_unsplit);
    check(split.words == static_cast<int>(model.words.size()));
    check(split.words <= lane_split::word_limit);
    for (int k = 0; k < 4; ++k) {
        const std::string& lane = split.lanes[k];
        check(lane.size() == 9 + 3 * model.words.size());
        check(lane.compare(0, 9, "v2.0 raw\n") == 0);
        for (std::size_t n = 0; n < model.words.size(); ++n) {
            const std::string line = lane.substr(9 + 3 * n, 3);
            check(line[0] == model.words[n][2 * k] && line[1] == model.words[n][2 * k + 1] && line[2] == '\n');
        }
    }
    return 0;
}
