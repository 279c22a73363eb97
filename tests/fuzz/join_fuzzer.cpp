// Fuzzes the joiner's core with any bytes as four lane images (split at each 0xff byte after
// the first byte, which chooses how many bytes each read gives). Every input is read twice,
// with the fast scanner on and off, which must agree in every word and message; and what the
// core does is checked against a plain model of the image forms, written separately from it:
// it splits a whole lane into lines and words, as a person reads the forms, where the core
// streams.
#include "join/join.h"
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
    bool utf16 = false;  // refused whole, at no line

    bool refused() const { return problem_line != 0 || utf16; }

    // Adds a run; false when the lane would hold more than a memory can.
    bool add(std::uint64_t count, unsigned value) {
        cells += count;
        runs.emplace_back(count, value);
        return cells <= forms::max_cells;
    }
};

const char* const hex_digits = "0123456789abcdefABCDEF";

bool all_of(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The number a string of digits stands for, or more than max_cells when it is larger.
std::uint64_t number(const std::string& digits, int base) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (digits.size() - first > 9) return forms::max_cells + 1u;
    return std::strtoull(digits.c_str() + first, nullptr, base);
}

// The words of a line between blanks and tabs.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t at = line.find_first_not_of(" \t"); at != std::string::npos;
         at = line.find_first_not_of(" \t", at)) {
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string before_comment(const std::string& line) { return line.substr(0, line.find('#')); }

// A word without its 0x or 0X, if it has one.
std::string unprefixed(const std::string& word) {
    return word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') ? word.substr(2) : word;
}

enum class Form { raw, words, bytes };
enum class Style { plain, addressed, unknown };

// Reads the header: the first line that is not blank. Returns its index, or lines.size() and
// sets the problem.
std::size_t read_header(const std::vector<std::string>& lines, Form& form, Style& style, Lane& lane) {
    std::size_t h = 0;
    while (h < lines.size() && lines[h].find_first_not_of(" \t") == std::string::npos) ++h;
    const std::uint64_t line = std::min(h + 1, lines.size());
    const std::vector<std::string> words = h < lines.size() ? words_of(lines[h]) : std::vector<std::string>{};
    // No header is as long as 4096 characters, from its first word to the line's end.
    const bool too_long = h < lines.size() && lines[h].size() - lines[h].find_first_not_of(" \t") >= 4096;
    if (words.empty() || (words[0] != "v2.0" && words[0] != "v3.0") || too_long) {
        lane.problem_line = line;
        return lines.size();
    }
    const std::vector<std::vector<std::string>> groups = {
        {"hex", "raw"}, {"words", "bytes"}, {"plain", "addressed"}, {"big-endian", "little-endian"}};
    std::string chosen[4];
    for (std::size_t w = 1; w < words.size(); ++w) {
        std::string tag = words[w];
        for (char& c : tag) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        std::size_t g = 0;
        while (g < groups.size() && std::find(groups[g].begin(), groups[g].end(), tag) == groups[g].end()) ++g;
        if (g == groups.size() || !chosen[g].empty()) {
            lane.problem_line = line;
            return lines.size();
        }
        chosen[g] = tag;
    }
    if (chosen[0].empty() || (chosen[0] == "hex" && chosen[1].empty())) {
        lane.problem_line = line;
        return lines.size();
    }
    form = chosen[0] == "raw" ? Form::raw : chosen[1] == "words" ? Form::words : Form::bytes;
    style = form == Form::raw || chosen[2] == "plain" ? Style::plain
            : chosen[2] == "addressed"                ? Style::addressed
                                                      : Style::unknown;
    return h;
}

// A raw word: VALUE or COUNT*VALUE.
bool add_raw(const std::string& word, Lane& lane) {
    const std::size_t star = word.find('*');
    const std::string count = star == std::string::npos ? "1" : word.substr(0, star);
    const std::string value = star == std::string::npos ? word : word.substr(star + 1);
    if (!all_of(count, "0123456789") || !all_of(value, hex_digits) || number(value, 16) > 0xFF) return false;
    return lane.add(number(count, 10), static_cast<unsigned>(number(value, 16)));
}

// A value of the words forms: hex, with an optional 0x.
bool add_word(const std::string& word, Lane& lane) {
    const std::string digits = unprefixed(word);
    if (!all_of(digits, hex_digits) || number(digits, 16) > 0xFF) return false;
    return lane.add(1, static_cast<unsigned>(number(digits, 16)));
}

// The digits of a word of the bytes forms, after an optional 0x; false if others are there.
bool digits_of(const std::string& word, std::string& digits) {
    digits = unprefixed(word);
    return digits.find_first_not_of(hex_digits) == std::string::npos;
}

// Adds the cells of `digits`, two to a cell.
bool add_pairs(const std::string& digits, Lane& lane) {
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        if (!lane.add(1, static_cast<unsigned>(number(digits.substr(i, 2), 16)))) return false;
    }
    return true;
}

// A word of plain bytes, whose digits run on from the words before it, two to a cell:
// `pending` holds an odd digit left over, and `pending_line` its line.
bool add_plain_bytes(const std::string& word, std::uint64_t line, std::string& pending, std::uint64_t& pending_line,
                     Lane& lane) {
    std::string digits;
    if (!digits_of(word, digits)) return false;
    if (!digits.empty()) pending_line = line;
    pending += digits;
    const bool ok = add_pairs(pending, lane);
    pending = pending.size() % 2 == 0 ? "" : pending.substr(pending.size() - 1);
    return ok;
}

// An addressed line: "ADDRESS: VALUES". Where `cut`, everything from the first two blanks is
// ignored, and a line that starts with them is refused (Logisim-evolution would skip it).
bool add_addressed(std::string line, Form form, bool cut, Lane& lane) {
    line = before_comment(line);
    const std::size_t two = cut ? line.find("  ") : std::string::npos;
    if (two != std::string::npos) {
        const bool indented = line.find_first_not_of(" \t") > two;
        if (indented && line.find_first_not_of(" \t", two) != std::string::npos) return false;
        line = line.substr(0, two);
    }
    if (line.find_first_not_of(" \t") == std::string::npos) return true;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    if (colon + 1 < line.size() && line[colon + 1] != ' ' && line[colon + 1] != '\t') return false;
    std::string address = line.substr(0, colon);
    address.erase(0, std::min(address.find_first_not_of(" \t"), address.size()));
    address.erase(address.find_last_not_of(" \t") + 1);
    address = unprefixed(address);
    if (!all_of(address, hex_digits) || number(address, 16) >= forms::max_cells || number(address, 16) < lane.cells) {
        return false;
    }
    // The zeros up to the line's address come before its first cell, and only with one: a word
    // of hex bytes that is 0x alone lists none.
    const std::uint64_t first = number(address, 16);
    const auto zeros_before = [first, &lane] {
        if (first > lane.cells) lane.add(first - lane.cells, 0);
    };
    for (const std::string& word : words_of(line.substr(colon + 1))) {
        std::string digits;
        if (form == Form::words) {
            zeros_before();
            if (!add_word(word, lane)) return false;
            continue;
        }
        if (!digits_of(word, digits) || digits.size() % 2 != 0) return false;
        if (digits.empty()) continue;
        zeros_before();
        if (!add_pairs(digits, lane)) return false;
    }
    return true;
}

Lane model_of(const std::string& text) {
    Lane lane;
    lane.utf16 = word_images::utf16(text);
    if (lane.utf16) return lane;
    const std::vector<std::string> lines = word_images::simulator_lines(text);
    Form form = Form::raw;
    Style style = Style::plain;
    std::string pending;  // plain bytes: the digits not yet in a cell
    std::uint64_t pending_line = 0;
    bool values_seen = false;  // a line before this one held an address or a value
    for (std::size_t n = read_header(lines, form, style, lane) + 1; n < lines.size(); ++n) {
        const std::string line = before_comment(lines[n]);
        // Logisim-evolution: addressed if the first line that holds anything has a colon.
        if (style == Style::unknown && line.find_first_not_of(" \t") != std::string::npos) {
            style = line.find(':') != std::string::npos ? Style::addressed : Style::plain;
        }
        bool ok = true;
        if (style == Style::addressed) {
            // Logisim-evolution does not cut the first line of hex words that holds anything.
            ok = add_addressed(line, form, form == Form::bytes || values_seen, lane);
        } else if (style == Style::plain) {
            for (const std::string& word : words_of(line)) {
                if (form == Form::raw) ok = add_raw(word, lane);
                if (form == Form::words) ok = add_word(word, lane);
                if (form == Form::bytes) ok = add_plain_bytes(word, n + 1, pending, pending_line, lane);
                if (!ok) break;
            }
        }
        if (!ok) {
            lane.problem_line = n + 1;
            return lane;
        }
        values_seen = values_seen || line.find_first_not_of(" \t") != std::string::npos;
    }
    if (!pending.empty()) lane.problem_line = pending_line;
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

// A reading and join of the four lanes, with the fast scanner on or off.
struct Outcome {
    lane_join::Read read;
    io::Problem problem;
    std::string words;
};

Outcome outcome_of(const std::string (&text)[4], std::size_t chunk, forms::Scanner scanner, bool join) {
    word_images::TextInput in[4] = {word_images::TextInput(text[0], chunk), word_images::TextInput(text[1], chunk),
                                    word_images::TextInput(text[2], chunk), word_images::TextInput(text[3], chunk)};
    const lane_join::Lanes lanes = {&in[0], &in[1], &in[2], &in[3]};
    Outcome outcome;
    outcome.read = lane_join::read_lanes(lanes, scanner);
    if (outcome.read.problem || !join) return outcome;
    word_images::TextOutput words;
    const auto path = scanner == forms::Scanner::on ? forms::Path::vectors : forms::Path::portable;
    outcome.problem = lane_join::write_words(outcome.read, words, "standard output", path);
    outcome.words = words.text;
    return outcome;
}

bool same(const io::Problem& a, const io::Problem& b) {
    return a.file == b.file && a.line == b.line && a.reason == b.reason;
}

// How many bytes each read gives, chosen by the first byte: 1 to 16, a few hundred, so that
// blocks end inside the longer shapes the scanner takes at once, or all.
std::size_t chunk_of(std::uint8_t first) {
    if (first < 0x80) return first % 16 + 1;
    if (first < 0xfe) return 17 + (first - 0x80) * 4u;
    return SIZE_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = chunk_of(data[0]);
    std::string text[4];
    int k = 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && k < 3) {
            ++k;
        } else {
            text[k] += static_cast<char>(data[i]);
        }
    }

    Lane model[4];
    int bad = -1;
    std::uint64_t cells = 0;
    for (k = 0; k < 4 && bad < 0; ++k) {
        model[k] = model_of(text[k]);
        if (model[k].refused()) bad = k;
        cells = std::max(cells, model[k].cells);
    }
    const bool join = bad < 0 && cells <= (1u << 14);  // more words would cost more time than they tell
    const Outcome fast = outcome_of(text, chunk, forms::Scanner::on, join);
    const Outcome portable = outcome_of(text, chunk, forms::Scanner::portable, join);
    const Outcome reference = outcome_of(text, chunk, forms::Scanner::off, join);
    for (const Outcome* other : {&portable, &reference}) {
        check(same(fast.read.problem, other->read.problem) && fast.read.cells == other->read.cells);
        check(same(fast.problem, other->problem) && fast.words == other->words);
    }

    check(bool(fast.read.problem) == (bad >= 0));
    if (bad >= 0) {
        check(fast.read.problem.file == io::lane_names[bad] && fast.read.problem.line == model[bad].problem_line);
        return 0;
    }
    check(fast.read.cells == cells);
    if (!join) return 0;
    check(!fast.problem);
    std::string expected = "v2.0 raw\n";
    char word[16];
    for (std::uint64_t n = 0; n < cells; ++n) {
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x\n", cell(model[0], n), cell(model[1], n), cell(model[2], n),
                      cell(model[3], n));
        expected += word;
    }
    check(fast.words == expected);
    return 0;
}
