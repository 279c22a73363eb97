#include "split/split.h"

#include "common/encoding.h"
#include "common/images.h"
#include "split/memory.h"
#include "split/tool_outputs.h"
#include "split/verilog.h"
#include "split/word_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lane_split {
namespace {

// What a character in a word would be to the simulator's image reader, where it is not a
// value: a separator or the start of a comment, which would move every later cell of its
// lane one address down. Null for any other character.
const char* shifting(char c) {
    switch (c) {
        case ' ':
            return "a blank";
        case '\t':
            return "a tab";
        case '\v':
            return "a vertical tab";
        case '\f':
            return "a form feed";
        case '\r':
            return "a carriage return";
        case '#':
            return "a \"#\"";
        default:
            return nullptr;
    }
}

// The four lane images as they are made, each in room for word_limit words.
class LaneTexts {
public:
    LaneTexts() {
        for (auto& lane : text_) {
            lane.resize(io::raw_header_size + 3 * word_limit);
            std::memcpy(&lane[0], io::raw_header_line, io::raw_header_size);
        }
    }

    // Takes the eight characters of a word at `word`.
    void add(const char* word) {
        for (std::size_t k = 0; k < 4; ++k) {
            char* const cell = &text_[k][used_];
            cell[0] = word[2 * k];
            cell[1] = word[2 * k + 1];
            cell[2] = '\n';
        }
        used_ += 3;
    }

    std::array<std::string, 4> take() {
        for (auto& lane : text_) lane.resize(used_);
        return std::move(text_);
    }

private:
    std::array<std::string, 4> text_;
    std::size_t used_ = io::raw_header_size;
};

io::Problem at_line(std::uint64_t number, std::string reason) {
    return {io::word_image_name, number, std::move(reason)};
}

io::Problem warning_at(std::uint64_t number, std::string reason) {
    return io::warning(io::word_image_name, number, std::move(reason));
}

// The word image as read, without the UTF-8 byte order mark that some editors put at its
// start, which is no part of its header.
class PastUtf8Mark : public io::Input {
public:
    explicit PastUtf8Mark(io::Input& input) : input_(input) {}

    io::Read read(char* buffer, std::size_t size) override {
        if (!looked_) {
            if (io::Problem problem = look()) return {0, std::move(problem)};
        }
        if (start_next_ == start_size_) return input_.read(buffer, size);
        const std::size_t n = std::min(size, start_size_ - start_next_);
        std::memcpy(buffer, start_ + start_next_, n);
        start_next_ += n;
        return {n, {}};
    }

    io::Problem rewind() override {
        looked_ = false;
        return input_.rewind();
    }

private:
    // Reads as many bytes as the mark has, and drops them if they are the mark.
    io::Problem look() {
        looked_ = true;
        start_size_ = start_next_ = 0;
        while (start_size_ < sizeof start_) {
            const io::Read read = input_.read(start_ + start_size_, sizeof start_ - start_size_);
            if (read.problem) return read.problem;
            if (read.bytes == 0) break;
            start_size_ += read.bytes;
        }
        if (io::starts_utf8_mark(start_, start_size_)) start_next_ = start_size_;
        return {};
    }

    io::Input& input_;
    char start_[3] = {};
    std::size_t start_size_ = 0, start_next_ = 0;
    bool looked_ = false;
};

// The word image, read from its input once: what has been read is kept, up to `most` bytes,
// and read again from memory after a rewind. The form of a word image is decided by reading
// its start, and some forms only by reading it through, before it is split; a word image of
// any size that a memory of word_limit words is saved as fits many times over. Past `most`, a
// rewind goes back to the input's start, and the file is read again.
class ReadOnce : public io::Input {
public:
    ReadOnce(io::Input& input, std::size_t most) : input_(input), most_(most) {}

    io::Read read(char* buffer, std::size_t size) override {
        if (at_ < kept_.size()) {
            const std::size_t n = std::min(size, kept_.size() - at_);
            std::memcpy(buffer, kept_.data() + at_, n);
            at_ += n;
            return {n, {}};
        }
        io::Read got = input_.read(buffer, size);
        if (keeping_ && kept_.size() + got.bytes > most_) {
            keeping_ = false;
            std::string().swap(kept_);
        }
        if (keeping_) kept_.append(buffer, got.bytes);
        at_ = kept_.size();
        return got;
    }

    io::Problem rewind() override {
        at_ = 0;
        return keeping_ ? io::Problem{} : input_.rewind();
    }

private:
    io::Input& input_;
    std::size_t most_;
    std::string kept_;
    std::size_t at_ = 0;  // within kept_, while keeping_
    bool keeping_ = true;
};

// The most of a word image kept for reading it again: a word image of word_limit words is a few
// dozen kilobytes at most, even with comments.
constexpr std::size_t most_kept = std::size_t{1} << 18;

io::Problem unsplit_at(std::uint64_t number) {
    return warning_at(number, "only the first " + std::to_string(word_limit) +
                                  " words were split; this line and the rest were not read");
}

// Whether the line's word is hex digits that end at a blank at position `end`, with only
// blanks and maybe a comment after them: a word of fewer than eight digits.
bool short_word(const Line& line, int end, WordLines& lines) {
    if (end == 0 || (line.text[end] != ' ' && line.text[end] != '\t')) return false;
    if (!std::all_of(line.text, line.text + end, io::is_hex)) return false;
    const char* const rest = std::find_if_not(line.text + end, line.text + line.kept, is_blank);
    if (rest != line.text + line.kept) return *rest == '#';
    const char next = line.ended ? '\n' : lines.after_blanks(false);
    return next == '#' || next == '\n' || next == '\r';
}

constexpr char memory_of_bytes[] =
    "the header names a memory of bytes (\"v3.0 hex bytes\" without \"big-endian\" or \"little-endian\"), "
    "such as a lane image: lane_split splits a memory of 32-bit words";

// The first characters of the line, as far as the splitter looks ahead, and whether that is
// the whole line.
WordLines::Ahead start_of(const Line& line, WordLines& lines) {
    const std::string kept(line.text, static_cast<std::size_t>(line.length()));
    if (line.ended) return {kept, true};
    WordLines::Ahead rest = lines.rest_ahead();
    return {kept + rest.text, rest.ends};
}

// Why the word of a line not taken plain cannot be one, or nothing when it can.
std::string refusal(const Line& line, WordLines& lines) {
    const WordLines::Ahead start = start_of(line, lines);
    if (std::string other = tool_output_refusal(start.text, start.ends); !other.empty()) return other;
    if (line.length() < word_chars) {
        return "a word needs eight characters, this line has " + std::to_string(line.length());
    }
    for (int i = 0; i < word_chars; ++i) {
        const char* const what = shifting(line.text[i]);
        if (what == nullptr) continue;
        if (short_word(line, i, lines)) {
            return "a word needs eight hex digits, and " +
                   io::quote(line.text, static_cast<std::size_t>(i), word_chars) + " has " + std::to_string(i);
        }
        return io::quote(line.text, word_chars, word_chars) + " is not a word: " + what +
               " in it would shift its lane in the simulator";
    }
    return "";
}

// A word of eight hex digits, as a word should be. The quick way of taking a line has told it.
bool is_hex_word(const Line& line) {
    if (line.plain) return line.hex;
    return line.kept == word_chars && std::all_of(line.text, line.text + word_chars, io::is_hex);
}

// Whether the line is an Intel HEX record: a colon, then hex digits.
bool is_intel_record(const Line& line) {
    return line.kept == word_chars && line.text[0] == ':' &&
           std::all_of(line.text + 1, line.text + word_chars, io::is_hex);
}

// Reads the header, line 1, which is skipped; but one that is a word of eight hex digits alone,
// as the first line of a dump without a header is, is warned of, and the records of an Intel
// HEX file are refused.
void read_header(WordLines& lines, Split& result) {
    Line line;
    if (!lines.read(line)) return;
    if (is_intel_record(line)) {
        result.problem = at_line(1,
                                 "it is an Intel HEX file (\":\" records), not a word image: convert it with "
                                 "srec_cat and xxd, as the README tells under \"Words in another format\"");
        return;
    }
    const bool word = is_hex_word(line);
    if (word && !line.ended) {
        const WordLines::Ahead start = start_of(line, lines);
        if (std::string dump = dump_refusal(start.text, start.ends); !dump.empty()) {
            result.problem = at_line(1, std::move(dump));
            return;
        }
    }
    if (!line.ended && !word) lines.skip_rest();
    if (word && (line.ended || lines.line_ends_here())) {
        result.header_word = warning_at(1, "the first line, " + io::quote(line.text, word_chars, word_chars) +
                                               ", is a word, but the first line is a header and is skipped: add a "
                                               "header line such as \"v2.0 raw\" above it");
    }
}

// Warns of the first word that is not eight hex digits: Logisim will refuse its lane images.
void check_digits(const Line& line, std::uint64_t number, Split& result) {
    if (result.not_hex || is_hex_word(line)) return;
    const char* const other = std::find_if_not(line.text, line.text + word_chars, io::is_hex);
    const std::string word = io::quote(line.text, word_chars, word_chars);
    if (line.text[0] == '0' && (line.text[1] == 'x' || line.text[1] == 'X')) {
        result.not_hex = warning_at(number, word + " starts with \"" + std::string(line.text, 2) +
                                                "\": a word is its eight hex digits alone, and this one's lanes are "
                                                "each a byte off");
    } else {
        result.not_hex = warning_at(number, word + " holds " + io::quote(other, 1, 1) +
                                                ", which is not a hex digit: Logisim will not load its lane image");
    }
}

// Reads what is left of a split line: a ninth hex digit and a second word are warned of, each
// for the first such line.
void finish_line(WordLines& lines, const Line& line, std::uint64_t number, Split& result) {
    if (!result.ninth_digit && is_hex_word(line) && lines.hex_digit_follows()) {
        result.ninth_digit =
            warning_at(number, "a ninth hex digit follows the word " + io::quote(line.text, word_chars, word_chars) +
                                   ": a word is eight digits, and only those are split");
    }
    Token more;
    if (result.more_words) {
        lines.skip_rest();  // warned of once is enough
    } else if (lines.find_more_words(more)) {
        result.more_words =
            warning_at(number, "only the first word of a line is split, and this line holds " + more.quoted() + " too");
    }
}

// The split that stops at `problem`.
Split refused(io::Problem problem) {
    Split result;
    result.problem = std::move(problem);
    return result;
}

// The lanes made, and the warning of a word image without a word.
void finish(LaneTexts& lanes, Split& result) {
    if (result.words == 0) {
        result.no_words = warning_at(0, "no word to split: the lane images hold only their header");
    }
    result.lanes = lanes.take();
}

// Whether a line may be one of the simulator's values: its start holds nothing but hex digits,
// blanks, the "*" of runs and maybe a comment, and so may what follows it.
bool may_hold_values(const Line& line, WordLines& lines) {
    const auto value_char = [](char c) { return io::is_hex(c) || is_blank(c) || c == '*'; };
    const char* const comment = std::find(line.text, line.text + line.kept, '#');
    if (!std::all_of(line.text, comment, value_char)) return false;
    if (comment != line.text + line.kept || line.ended) return true;
    const int next = lines.peek();
    return next < 0 || next == '\n' || next == '#' || value_char(static_cast<char>(next));
}

// A split of one word a line, and whether a data line was any other than a word of eight
// characters alone, and may be a line of the simulator's values.
struct LinesSplit {
    Split split;
    bool other_lines = false;
};

// Splits a word image of one word a line.
LinesSplit split_lines(io::Input& word_image) {
    LinesSplit split;
    Split& result = split.split;
    LaneTexts lanes;
    WordLines lines(word_image);
    if (lines.starts_utf16()) return {refused({io::word_image_name, 0, io::utf16_refusal}), false};
    read_header(lines, result);
    Line line;
    for (std::uint64_t number = 2; !result.problem && lines.read(line = Line()); ++number) {
        if (line.blank) continue;
        // A plain line of hex digits, the common kind, costs no call.
        const bool plain_word = line.plain && line.hex;
        if (!line.plain) split.other_lines = split.other_lines || may_hold_values(line, lines);
        if (result.words == word_limit) {
            result.unsplit = unsplit_at(number);
            break;
        }
        if (std::string reason = line.plain ? std::string() : refusal(line, lines); !reason.empty()) {
            result.problem = at_line(number, std::move(reason));
            break;
        }
        if (!plain_word) check_digits(line, number, result);
        lanes.add(line.text);
        ++result.words;
        if (!line.ended) finish_line(lines, line, number, result);
    }
    // A read error explains whatever looked wrong before it.
    if (lines.problem()) result.problem = {io::word_image_name, 0, lines.problem().reason};
    finish(lanes, result);
    return split;
}

// Goes back to the start of the word image, to read it again.
io::Problem start_again(io::Input& word_image) {
    io::Problem problem = word_image.rewind();
    if (problem) problem = {io::word_image_name, 0, problem.reason};
    return problem;
}

// Splits the words of a memory, as read from a file that the simulator or objcopy wrote.
Split split_memory(const Memory& memory) {
    if (memory.problem) return refused(memory.problem);
    Split result;
    LaneTexts lanes;
    for (std::size_t at = 0; at < memory.words.size(); at += word_chars) lanes.add(&memory.words[at]);
    result.words = static_cast<int>(memory.words.size() / word_chars);
    if (memory.past != 0) result.unsplit = unsplit_at(memory.past);
    finish(lanes, result);
    return result;
}

}  // namespace

std::vector<io::Problem> warnings(const Split& split) {
    std::vector<io::Problem> found;
    for (const io::Problem* warning :
         {&split.header_word, &split.not_hex, &split.ninth_digit, &split.more_words, &split.unsplit, &split.no_words}) {
        if (*warning) found.push_back(*warning);
    }
    // By line; one of the whole file (line 0) last.
    // An insertion sort, as stable as std::stable_sort, and a few bytes of code where that is
    // kilobytes of templates, for six at most.
    for (std::size_t i = 1; i < found.size(); ++i) {
        for (std::size_t j = i; j > 0 && found[j].line - 1 < found[j - 1].line - 1; --j) {
            std::swap(found[j], found[j - 1]);
        }
    }
    return found;
}

std::string summary(int words, const std::string& folder) {
    return "lane_split: " + std::to_string(words) + (words == 1 ? " word of " : " words of ") + io::word_image_name +
           " split into " + io::lane_names[0] + " to " + io::lane_names[3] + " in " + folder;
}

// Whether the word image holds nothing at all, a byte order mark aside: no header either. Its
// lanes would hold nothing, and the lane images that it replaced may have held a memory that the
// simulator saved; such a file is more likely what a crashed editor left than a word image.
io::Result<bool> is_empty(io::Input& word_image) {
    char byte = 0;
    io::Read got = word_image.read(&byte, 1);
    if (got.problem) return {false, std::move(got.problem)};
    return {got.bytes == 0, start_again(word_image)};
}

Split split(io::Input& input, [[maybe_unused]] const char* section) {
    ReadOnce read_once(input, most_kept);
    PastUtf8Mark word_image(read_once);
    const io::Result<bool> empty = is_empty(word_image);
    if (empty.problem) return refused({io::word_image_name, 0, empty.problem.reason});
    if (empty.value) return refused({io::word_image_name, 0, empty_word_image});
    const bool verilog = starts_verilog(word_image);
    if (io::Problem problem = start_again(word_image)) return refused(std::move(problem));
    if (verilog) return split_memory(read_verilog(word_image, word_limit));
    const Form form = form_of(word_image);
    if (io::Problem problem = start_again(word_image)) return refused(std::move(problem));
    if (form == Form::memory_of_bytes) return refused(at_line(1, memory_of_bytes));
    if (form == Form::memory) return split_memory(read_memory(word_image, word_limit));
    LinesSplit lines = split_lines(word_image);
    if (form != Form::raw || !lines.other_lines) return std::move(lines.split);
    if (io::Problem problem = start_again(word_image)) return refused(std::move(problem));
    if (!saved_by_simulator(word_image)) return std::move(lines.split);
    if (io::Problem problem = start_again(word_image)) return refused(std::move(problem));
    return split_memory(read_memory(word_image, word_limit));
}

}  // namespace lane_split
