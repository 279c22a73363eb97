// Fuzzes the splitter's core with any bytes as the word image, and checks what it does
// against a plain model of the word image's rules, written separately from the core.
#include "common/encoding.h"
#include "split/split.h"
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
    std::uint64_t refused_line = 0;  // a word holding a separator or "#"
    std::uint64_t more_words_line = 0;
    std::string more_word;
    std::uint64_t first_unsplit = 0;
    bool utf16 = false;
    bool header_word = false;
    std::uint64_t not_hex_line = 0;  // the first word that is not eight hex digits
    std::uint64_t ninth_line = 0;    // the first word of eight hex digits with a ninth after it
};

const char* const hex_digits = "0123456789abcdefABCDEF";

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

bool only(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The first token after a line's word that is a word or a run of words, if the word is
// followed by a blank: the text up to any "#" split at blanks, tabs and carriage returns.
std::string more_word(const std::string& rest) {
    if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) return "";
    const std::string text = rest.substr(0, rest.find('#'));
    const char* hex = hex_digits;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(" \t\r", at), text.size());
        const std::string token = text.substr(at, end - at);
        const std::size_t star = token.find('*');
        if ((token.size() == 8 && only(token, hex)) ||
            (star != std::string::npos && only(token.substr(0, star), "0123456789") &&
             only(token.substr(star + 1), hex))) {
            return token;
        }
        at = end + 1;
    }
    return "";
}

Model model_of(const std::string& text) {
    Model model;
    model.utf16 = word_images::utf16(text);
    if (model.utf16) return model;
    const auto lines = lines_of(text);
    if (!lines.empty()) {
        const std::string& header = lines[0];
        const std::size_t length = !header.empty() && header.back() == '\r' ? header.size() - 1 : header.size();
        model.header_word = length == 8 && only(header.substr(0, 8), hex_digits);
    }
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
        if (line.substr(0, 8).find_first_of(" \t\v\f\r#") != std::string::npos) {
            model.refused_line = number;
            break;
        }
        model.words.push_back(line.substr(0, 8));
        const bool hex_word = only(line.substr(0, 8), hex_digits);
        if (model.not_hex_line == 0 && !hex_word) model.not_hex_line = number;
        if (model.ninth_line == 0 && hex_word && line.size() > 8 && only(line.substr(8, 1), hex_digits)) {
            model.ninth_line = number;
        }
        if (model.more_words_line == 0 && !more_word(line.substr(8)).empty()) {
            model.more_words_line = number;
            model.more_word = more_word(line.substr(8));
        }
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

    // The refusal itself, not any message that quotes a line holding "UTF-16".
    check(model.utf16 == (split.problem && split.problem.reason == io::utf16_refusal));
    if (model.utf16) return 0;
    check(split.problem.line == model.short_line + model.refused_line);
    if (model.short_line != 0) {
        check(split.problem.reason ==
              "a word needs eight characters, this line has " + std::to_string(model.short_length));
        return 0;
    }
    if (model.refused_line != 0) {
        check(split.problem.reason.find(" is not a word: ") != std::string::npos);
        return 0;
    }
    check(!split.problem);
    check(split.more_words.line == model.more_words_line);
    if (model.more_words_line != 0) {
        // A long token is shown cut short.
        check(split.more_words.reason.find('"' + model.more_word.substr(0, 24)) != std::string::npos);
    }
    check(split.unsplit.line == model.first_unsplit);
    check(bool(split.header_word) == model.header_word && split.header_word.line == (model.header_word ? 1u : 0u));
    check(split.not_hex.line == model.not_hex_line);
    check(split.ninth_digit.line == model.ninth_line);
    check(bool(split.no_words) == model.words.empty());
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
