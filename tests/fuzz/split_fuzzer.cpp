// Fuzzes the splitter's core with any bytes as the word image, and checks what it does
// against a plain model of the word image's rules, written separately from the core.
#include "common/encoding.h"
#include "split/elf.h"
#include "split/split.h"
#include "split/verilog.h"
#include "split/word_forms.h"
#include "split/word_image.h"
#include "word_images.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the word image says, read the simple way: whole lines in memory.
struct Model {
    std::vector<std::string> words;
    std::uint64_t short_line = 0;
    int short_length = 0;
    std::uint64_t refused_line = 0;     // a word holding a separator or "#"
    std::uint64_t tool_line = 0;        // another tool's line: a listing, a dump, od's words
    std::string tool_reason;            // how its refusal starts
    std::uint64_t short_word_line = 0;  // a word of fewer than eight digits before a comment
    std::uint64_t more_words_line = 0;
    std::string more_word;
    std::uint64_t first_unsplit = 0;
    bool utf16 = false;
    bool header_word = false;
    std::uint64_t not_hex_line = 0;  // the first word that is not eight hex digits, which is refused
    std::uint64_t ninth_line = 0;    // the first word of eight hex digits with a ninth after it
    bool other_lines = false;        // a data line read that is not a word of eight characters alone
    enum class Form { lines, raw, memory, memory_of_bytes, verilog } form = Form::lines;
    bool saved = false;  // lines of the simulator's values, read as it reads them
};

const char* const hex_digits = "0123456789abcdefABCDEF";
const std::string byte_order_mark = "\xef\xbb\xbf";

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

bool is_hex(char c) { return c != '\0' && std::strchr(hex_digits, c) != nullptr; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

// The form the header names: the first line that is not blank, a version and its tags.
Model::Form form_of(const std::string& text, std::size_t& data) {
    if (word_images::utf16(text) || text.compare(0, 3, byte_order_mark) == 0) return Model::Form::lines;
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return Model::Form::lines;
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (end - at >= 4096) return Model::Form::lines;
    std::vector<std::string> words;
    for (std::size_t word = at; word < end;) {
        const std::size_t stop = std::min(text.find_first_of(" \t", word), end);
        if (stop > word) words.push_back(text.substr(word, stop - word));
        word = stop + 1;
    }
    if (words.empty() || (words[0] != "v2.0" && words[0] != "v3.0")) return Model::Form::lines;
    const std::vector<std::vector<std::string>> groups = {
        {"hex", "raw"}, {"words", "bytes"}, {"plain", "addressed"}, {"big-endian", "little-endian"}};
    std::vector<std::string> chosen(groups.size());
    for (std::size_t i = 1; i < words.size(); ++i) {
        bool known = false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (const std::string& tag : groups[g]) {
                if (lower(words[i]) != tag) continue;
                if (!chosen[g].empty()) return Model::Form::lines;
                chosen[g] = tag;
                known = true;
            }
        }
        if (!known) return Model::Form::lines;
    }
    if (chosen[0].empty() || (chosen[0] == "hex" && chosen[1].empty())) return Model::Form::lines;
    data = end;
    if (data < text.size()) data += text.compare(data, 2, "\r\n") == 0 ? 2 : 1;
    if (chosen[0] == "raw") return Model::Form::raw;
    return chosen[1] == "bytes" && chosen[3].empty() ? Model::Form::memory_of_bytes : Model::Form::memory;
}

// A "v2.0 raw" image whose every line is the simulator's values, and some line holds what one
// word a line cannot: its words, up to 1021 and the last that is not 0, and the line of a word
// past those that is not 0.
bool read_saved(const std::string& text, std::size_t data, std::uint64_t header_line, Model& model) {
    std::vector<std::uint32_t> words;
    std::uint64_t cells = 0, past = 0;
    bool one_a_line = true;
    const auto lines = word_images::simulator_lines(text.substr(data));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string values = lines[i].substr(0, lines[i].find('#'));
        int on_line = 0;
        for (std::size_t at = 0; at < values.size();) {
            const std::size_t end = std::min(values.find_first_of(" \t", at), values.size());
            const std::string token = values.substr(at, end - at);
            at = end + 1;
            if (token.empty()) continue;
            const std::size_t star = token.find('*');
            const std::string count = star == std::string::npos ? "1" : token.substr(0, star);
            const std::string value = star == std::string::npos ? token : token.substr(star + 1);
            if (!only(count, "0123456789") || !only(value, hex_digits)) return false;
            const std::size_t digits = value.find_first_not_of('0');
            if (digits != std::string::npos && value.size() - digits > 8) return false;
            const std::size_t count_digits = count.find_first_not_of('0');
            if (count_digits != std::string::npos && count.size() - count_digits > 9) return false;
            const std::uint64_t n = std::stoull(count);
            const auto word = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
            if (n > (std::uint64_t{1} << 24) - cells) return false;
            one_a_line = one_a_line && on_line++ == 0 && star == std::string::npos;
            cells += n;
            for (std::uint64_t k = 0; k < n && words.size() < 1021; ++k) words.push_back(word);
            if (past == 0 && word != 0 && cells > 1021 && n > 0) past = header_line + 1 + i;
        }
    }
    if (one_a_line) return false;
    while (!words.empty() && words.back() == 0) words.pop_back();
    char digits[9];
    model.words.clear();
    for (const std::uint32_t word : words) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
        model.words.push_back(digits);
    }
    model.first_unsplit = past;
    return true;
}

// A line as the splitter reads it: without a 0x before a word that goes on past eight characters.
std::string without_prefix(const std::string& line) {
    const bool prefix = line.size() > 8 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X') && is_hex(line[8]);
    return prefix ? line.substr(2) : line;
}

// The character after `line`'s first eight characters, past any more hex digits (with
// `digits`) and blanks, within 64 characters: '\n' at the line's end, '\0' beyond them.
char after_blanks(const std::string& line, bool digits) {
    std::size_t at = 8;
    while (digits && at < line.size() && at < 72 && is_hex(line[at])) ++at;
    while (at < line.size() && at < 72 && is_blank(line[at])) ++at;
    if (at >= 72) return '\0';
    return at < line.size() ? line[at] : '\n';
}

// How the refusal of another tool's line starts, for a data line (without its line end); empty
// for any other line. The splitter looks at the line's first eight characters and the 64 after
// them, and past eight blanks, at the 64 after those blanks.
std::string tool_refusal(const std::string& line) {
    std::string rest = line.size() > 8 ? line.substr(8) : "";
    if (line.size() >= 8 && line.find_first_not_of(" \t\r") >= 8) {
        rest = rest.substr(std::min(rest.find_first_not_of(" \t\r"), rest.size()));
    }
    const std::string start = line.substr(0, 8) + rest.substr(0, 64);
    const std::size_t indent = std::min(start.find_first_not_of(" \t"), start.size());
    const std::size_t digits = std::min(start.find_first_not_of(hex_digits, indent), start.size());
    const std::size_t colon = std::min(start.find_first_not_of(" \t", digits), start.size());
    if (digits > indent && colon < start.size() && start[colon] == ':') return "the line starts with the address ";
    if (!start.empty() && (start[0] == ' ' || start[0] == '\t')) return "the line starts with a";
    const std::size_t lead = std::min(start.find_first_not_of(hex_digits), start.size());
    if (start.rfind("Disassembly of section ", 0) == 0 || start.find(" file format ") != std::string::npos ||
        (lead > 0 && start.compare(lead, 2, " <") == 0)) {
        return "the line is from objdump's listing";
    }
    const std::size_t octal = std::min(start.find_first_not_of("01234567"), start.size());
    if (octal == 7 && octal + 1 < start.size() && start[octal] == ' ' && is_hex(start[octal + 1])) {
        return "the line starts with od's offset ";
    }
    if (lead >= 16) return "the line holds ";
    return "";
}

bool is_short_word(const std::string& line, std::size_t end) {
    const std::string text = line.substr(0, 8);
    if (end == 0 || (text[end] != ' ' && text[end] != '\t') || !only(text.substr(0, end), hex_digits)) return false;
    const std::size_t rest = text.find_first_not_of(" \t\r", end);
    if (rest != std::string::npos) return text[rest] == '#';
    const char next = line.size() > 8 ? after_blanks(line, false) : '\n';
    return next == '#' || next == '\n';
}

bool is_plain(const std::string& line, bool ended_by_newline) {
    const std::string word = line.size() == 9 && line[8] == '\r' ? line.substr(0, 8) : line;
    return ended_by_newline && word.size() == 8 && word.find_first_of(" \t\v\f\r#") == std::string::npos;
}

// Whether a line's first eight characters may be the simulator's values, and the one after them.
bool may_hold_values(const std::string& line) {
    const auto value_char = [](char c) { return is_hex(c) || is_blank(c) || c == '*'; };
    const std::string start = line.substr(0, 8);
    const std::size_t comment = start.find('#');
    if (!std::all_of(start.begin(), comment == std::string::npos ? start.end() : start.begin() + comment, value_char)) {
        return false;
    }
    // Past eight blanks the splitter has read on to the first character that is not one.
    const std::size_t next =
        start.find_first_not_of(" \t\r") == std::string::npos ? line.find_first_not_of(" \t\r") : 8;
    return comment != std::string::npos || next >= line.size() || value_char(line[next]) || line[next] == '#';
}

// One word a line, in the first eight characters of each.
void read_lines(const std::string& text, Model& model) {
    const auto lines = lines_of(text);
    if (!lines.empty()) {
        const std::string header = without_prefix(lines[0]);
        const std::size_t length = !header.empty() && header.back() == '\r' ? header.size() - 1 : header.size();
        model.header_word = length == 8 && only(header.substr(0, 8), hex_digits);
        const std::size_t digits = std::min(header.substr(0, 72).find_first_not_of(hex_digits), header.size());
        if (digits >= 16) {
            model.tool_line = 1;
            model.tool_reason = "the line holds ";
            return;
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = without_prefix(lines[i]);
        const std::uint64_t number = i + 1;
        const std::size_t first = lines[i].find_first_not_of(" \t\r");
        if (first == std::string::npos || lines[i][first] == '#') continue;
        const bool plain = is_plain(lines[i], i + 1 < lines.size() || text.back() == '\n');
        model.other_lines = model.other_lines || (!plain && may_hold_values(line));
        if (model.words.size() == 1021) {
            model.first_unsplit = number;
            break;
        }
        const bool ended = line.size() <= 8;
        const std::size_t length = ended && !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
        if (!plain && !tool_refusal(line.substr(0, ended ? length : line.size())).empty()) {
            model.tool_line = number;
            model.tool_reason = tool_refusal(line.substr(0, ended ? length : line.size()));
            break;
        }
        if (length < 8) {
            model.short_line = number;
            model.short_length = static_cast<int>(length);
            break;
        }
        const std::size_t shifting = line.substr(0, 8).find_first_of(" \t\v\f\r#");
        if (shifting != std::string::npos) {
            (is_short_word(line, shifting) ? model.short_word_line : model.refused_line) = number;
            break;
        }
        const bool hex_word = only(line.substr(0, 8), hex_digits);
        if (!hex_word) {
            model.not_hex_line = number;
            break;
        }
        model.words.push_back(line.substr(0, 8));
        if (model.ninth_line == 0 && hex_word && line.size() > 8 && only(line.substr(8, 1), hex_digits)) {
            model.ninth_line = number;
        }
        if (model.more_words_line == 0 && !more_word(line.substr(8)).empty()) {
            model.more_words_line = number;
            model.more_word = more_word(line.substr(8));
        }
    }
}

Model model_of(const std::string& input) {
    Model model;
    const std::string text = input.compare(0, 3, byte_order_mark) == 0 ? input.substr(3) : input;
    std::size_t data = 0;
    model.form = form_of(text, data);
    if (lane_split::starts_verilog(text)) model.form = Model::Form::verilog;
    if (model.form != Model::Form::lines && model.form != Model::Form::raw) return model;
    model.utf16 = word_images::utf16(text);
    if (model.utf16) return model;
    read_lines(text, model);
    if (model.form == Model::Form::raw && model.other_lines) {
        const std::uint64_t header_line =
            1 + word_images::simulator_lines(text.substr(0, data)).size() - (data > 0 ? 2 : 1);
        Model saved;
        if (read_saved(text, data, header_line, saved)) {
            saved.form = model.form;
            saved.saved = true;
            return saved;
        }
    }
    return model;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// A memory that the image reader read: its lanes hold lower-case bytes, up to a last word that
// is not 0 where it lists all its cells (`trimmed`), and nothing is warned of but a word past the
// limit and no word at all.
void check_memory(const lane_split::Split& split, bool trimmed) {
    if (split.problem) return;
    check(split.words <= lane_split::word_limit && bool(split.no_words) == (split.words == 0));
    check(!split.header_word && !split.ninth_digit && !split.more_words);
    bool last_zero = true;
    for (int k = 0; k < 4; ++k) {
        const std::string& lane = split.lanes[k];
        check(lane.size() == 9 + 3 * static_cast<std::size_t>(split.words) && lane.compare(0, 9, "v2.0 raw\n") == 0);
        for (std::size_t at = 9; at < lane.size(); at += 3) {
            check(only(lane.substr(at, 2), "0123456789abcdef") && lane[at + 2] == '\n');
        }
        last_zero = last_zero && (split.words == 0 || lane.compare(lane.size() - 3, 2, "00") == 0);
    }
    check(split.words == 0 || !last_zero || !trimmed);
}

}  // namespace

// The form that the list of word_forms.h takes the image for: the first that recognises it, told
// by the start of the file that the split reads first.
const lane_split::WordForm& form_taken(const std::string& text) {
    const std::string first = text.substr(0, lane_split::WordImage::start_bytes);
    const std::string image = first.compare(0, 3, byte_order_mark) == 0 ? first.substr(3) : first;
    const lane_split::Start start(image.data(), image.size());
    const lane_split::WordForm* form = lane_split::word_forms;
    while (!form->recognises(start)) ++form;
    return *form;
}

// Both ways of splitting give the same split: the fast path and the reference readers.
void check_same(const lane_split::Split& fast, const lane_split::Split& reference) {
    check(fast.lanes == reference.lanes && fast.words == reference.words);
    for (const auto member :
         {&lane_split::Split::problem, &lane_split::Split::header_word, &lane_split::Split::ninth_digit,
          &lane_split::Split::more_words, &lane_split::Split::unsplit, &lane_split::Split::no_words}) {
        check((fast.*member).reason == (reference.*member).reason && (fast.*member).line == (reference.*member).line);
    }
}

// The first byte chooses how many bytes each read gives; the rest is the word image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t chunk = data[0] < 128 ? data[0] % 16 + 1 : SIZE_MAX;
    word_images::TextInput in(text, chunk);
    const lane_split::Split split = lane_split::split(in);
    word_images::TextInput again(text, chunk);
    check_same(split, lane_split::split(again, lane_split::default_section, lane_split::Path::reference));
    // Nothing at all, a byte order mark aside, is refused rather than split into empty lanes.
    const bool empty = text.empty() || text == "\xef\xbb\xbf";
    check(empty == (split.problem.reason == lane_split::empty_word_image));
    if (empty) return 0;
    // A form that is refused is refused with its own reason; an ELF file is read by its own reader
    // (tested against the programs' own words). The model reads the rest.
    const std::string image = text.compare(0, 3, byte_order_mark) == 0 ? text.substr(3) : text;
    const lane_split::WordForm& form = form_taken(text);
    if (form.read == nullptr && !word_images::utf16(image)) {
        check(split.problem.reason == form.refusal && split.problem.line == form.line);
        return 0;
    }
    if (lane_split::is_elf(image.data(), image.size())) {
        check_memory(split, false);
        return 0;
    }
    const Model model = model_of(text);

    if (model.form == Model::Form::memory_of_bytes) {
        check(split.problem.line == 1 && split.problem.reason.find("a memory of bytes") != std::string::npos);
        return 0;
    }
    if (model.form == Model::Form::memory || model.form == Model::Form::verilog) {
        check_memory(split, model.form == Model::Form::memory);
        return 0;
    }
    // The refusal itself, not any message that quotes a line holding "UTF-16".
    check(model.utf16 == (split.problem && split.problem.reason == io::utf16_refusal));
    if (model.utf16) return 0;
    check(split.problem.line ==
          model.short_line + model.refused_line + model.tool_line + model.short_word_line + model.not_hex_line);
    if (model.short_line != 0) {
        check(split.problem.reason ==
              "a word needs eight characters, this line has " + std::to_string(model.short_length));
        return 0;
    }
    for (const auto& refused : {std::make_pair(model.refused_line, " is not a word: "),
                                std::make_pair(model.tool_line, model.tool_reason.c_str()),
                                std::make_pair(model.short_word_line, "a word needs eight hex digits, and "),
                                std::make_pair(model.not_hex_line, "\" ")}) {
        if (refused.first == 0) continue;
        check(split.problem.reason.find(refused.second) != std::string::npos);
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
