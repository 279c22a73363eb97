#include "split/tool_outputs.h"

#include "common/images.h"
#include "common/problem.h"
#include "forms/grammar.h"
#include "split/lane_texts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace lane_split {
namespace {

using forms::is_blank_char;
using forms::is_hex_digit;

// The ways out that several refusals share, as string literals, so that each refusal is one
// constant. From a binary of the program's bytes, for either byte order:
#define LANE_SPLIT_OD_WORDS                                                                            \
    "\"(echo 'v2.0 raw'; od -An -v -tx4 -w4 --endian=big program.bin | tr -d ' ') > data.hex\" (with " \
    "--endian=little in place of --endian=big for a little-endian processor, such as RISC-V)"
// From what srec_cat reads: the same command, with words of 32 bits as its output.
#define LANE_SPLIT_SREC_WORDS                                                                          \
    "run the same srec_cat command with \"-o data.hex -VMem 32\" as its output, and \"-byte-swap 4\" " \
    "after its input for a little-endian processor, such as RISC-V"
// From the program itself.
#define LANE_SPLIT_FROM_ELF "copy the program's ELF file to data.hex as it is (\"cp program.elf data.hex\")"

constexpr char from_elf[] = LANE_SPLIT_FROM_ELF;

// Where the README tells each way in full.
constexpr char see_readme[] = ", as the README tells under \"Words in another format\"";

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Where the run of characters that `is` takes, from `at`, ends.
template <typename Is>
std::size_t run_end(std::string_view text, std::size_t at, Is is) {
    while (at < text.size() && is(text[at])) ++at;
    return at;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// `text` after any blanks at its start.
std::string_view unindented(std::string_view text) { return text.substr(run_end(text, 0, is_blank_char)); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_letter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

// Whether `text` starts with `prefix`, in upper case, whatever the case of `text`.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) { return p == upper(c); });
}

// Whether `text` holds `word`, in upper case, whatever the case of `text`; with `whole`, as a
// word of its own, which no letter, digit or "_" goes on.
bool holds_any_case(std::string_view text, std::string_view word, bool whole = false) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (!starts_with_any_case(text.substr(at), word)) continue;
        const std::size_t end = at + word.size();
        const bool goes_on = end < text.size() && (is_letter(text[end]) || is_hex_digit(text[end]) || text[end] == '_');
        if (!whole || !goes_on) return true;
    }
    return false;
}

// Whether `line` starts with a word of letters, as every mark that some_line() looks for does
// (DEPTH, LIBRARY, const, unsigned, ...), and a word of hex digits cannot: three letters, not
// all of them hex digits.
bool starts_with_letters(std::string_view line) {
    return line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, is_letter) &&
           !std::all_of(line.begin(), line.begin() + 3, is_hex_digit);
}

// Whether `line` starts with a word of eight hex digits, alone or before a blank or a comment.
bool starts_with_word(std::string_view line) {
    return line.size() >= word_chars && std::all_of(line.begin(), line.begin() + word_chars, is_hex_digit) &&
           (line.size() == word_chars || is_blank_char(line[word_chars]) || line[word_chars] == '#');
}

// Whether line 1 may show another tool's mark: where line 2 starts with a word, line 1 is a word
// image's header, which is skipped whatever it holds.
bool first_line_counts(const Start& start) { return !starts_with_word(start.line(2)); }

// Whether one of the start's first lines, unindented, is taken by `is`.
template <typename Is>
bool some_line(const Start& start, Is is) {
    for (int n = first_line_counts(start) ? 1 : 2; n <= Start::lines_kept; ++n) {
        const std::string_view line = unindented(start.line(n));
        if (starts_with_letters(line) && is(line)) return true;
    }
    return false;
}

// Whether `text` starts with `word`, of any case, and then, after any blanks, `next`.
bool word_then(std::string_view text, std::string_view word, char next) {
    if (!starts_with_any_case(text, word)) return false;
    const std::size_t at = run_end(text, word.size(), is_blank_char);
    return at < text.size() && text[at] == next;
}

// Whether the line starts as a dump's with its offsets: an offset, then blanks and the first
// value: seven digits and a blank (od and hexdump, in any of their forms: -c shows characters), or
// eight and ": " (xxd) or two blanks (hexdump -C) before a hex digit; the first line's offset is
// all zeros. Eight digits and one blank are a word and the next, as a saved memory's first line
// holds, and eight and a comment after blanks a word (0, a MIPS nop); seven and a comment, a short
// word.
bool starts_dump_offset(std::string_view line, bool first) {
    const std::size_t digits =
        first ? run_end(line, 0, [](char c) { return c == '0'; }) : run_end(line, 0, is_hex_digit);
    const std::string_view after = line.substr(digits);
    if (digits == 8 && !starts_with(after, ": ") && !starts_with(after, "  ")) return false;
    if (digits != 7 && digits != 8) return false;
    const std::size_t value = run_end(after, after.empty() || after[0] != ':' ? 0 : 1, is_blank_char);
    if (value == 0 || value == after.size()) return false;
    return digits == 7 ? after[value] != '#' : is_hex_digit(after[value]);
}

std::string quoted(std::string_view text) { return io::quote(text.data(), text.size(), text.size()); }

// The address that starts a listing's line, after any blanks and before a colon: empty where
// there is none.
std::string_view listing_address(std::string_view start) {
    const std::size_t digits = run_end(start, 0, is_blank_char);
    const std::size_t end = run_end(start, digits, is_hex_digit);
    const std::size_t colon = run_end(start, end, is_blank_char);
    if (end == digits || colon == start.size() || start[colon] != ':') return {};
    return start.substr(digits, end - digits);
}

// Whether the line is one of objdump's own: its file's format, a section's heading, or a
// label ("00400000 <main>:").
bool objdump_line(std::string_view start) {
    if (starts_with(start, "Disassembly of section ") || start.find(" file format ") != std::string_view::npos) {
        return true;
    }
    const std::size_t end = run_end(start, 0, is_hex_digit);
    return end > 0 && start.substr(end, 2) == " <";
}

// The offset that od writes before the words of a line, seven octal digits for a file of up to
// 2 MiB, and a blank; a word of eight digits before a blank is no offset.
std::string_view od_offset(std::string_view start) {
    const std::size_t end = run_end(start, 0, is_octal);
    if (end != 7 || end + 1 >= start.size() || start[end] != ' ' || !is_hex_digit(start[end + 1])) return {};
    return start.substr(0, end);
}

// Hex digits of a dump line past which it cannot mean one word.
constexpr std::size_t many_digits = 16;

// Values a line in the "v2.0 raw" memories that the simulators write: never more.
constexpr std::size_t simulator_values_a_line = 8;

// The blank-separated values of a line: how many, whether each is a byte's one or two hex digits,
// and whether a letter among them is in upper case, as srec_cat writes them (the simulators write
// lower case).
struct Values {
    std::size_t count = 0;
    bool bytes = true;
    bool upper_case = false;
};

Values values_of(std::string_view line) {
    Values values;
    for (std::size_t at = run_end(line, 0, is_blank_char); at < line.size();) {
        const std::size_t end = run_end(line, at, is_hex_digit);
        values.bytes = values.bytes && end > at && end - at <= 2 && (end == line.size() || is_blank_char(line[end]));
        values.upper_case = values.upper_case || std::any_of(line.begin() + at, line.begin() + end,
                                                             [](char c) { return c >= 'A' && c <= 'F'; });
        ++values.count;
        at = run_end(line, run_end(line, end, [](char c) { return !is_blank_char(c); }), is_blank_char);
    }
    return values;
}

}  // namespace

bool is_binary(const Start& start) {
    constexpr std::size_t first_kilobytes = 4096;
    const std::string_view bytes = start.bytes();
    // A NUL in a comment is no part of the words, and is copied nowhere.
    for (std::size_t nul = bytes.find('\0'); nul != std::string_view::npos; nul = bytes.find('\0', nul + 1)) {
        const std::size_t line = nul == 0 ? 0 : bytes.rfind('\n', nul - 1) + 1;  // npos + 1 is 0
        if (bytes.substr(line, nul - line).find('#') == std::string_view::npos) return true;
    }
    const std::string_view first = bytes.substr(0, first_kilobytes);
    return first.size() == first_kilobytes && first.find_first_of("\r\n") == std::string_view::npos;
}

bool is_escaped_ascii(const Start& start) {
    // Logisim-evolution writes each byte that is no printable character as an escape: \0, \t,
    // \xHH. A memory's first line holds many; a header line, if it had one, would hold none.
    constexpr int many = 4;
    if (!first_line_counts(start)) return false;
    const std::string_view line = start.line(1);
    int escapes = 0;
    for (std::size_t at = line.find('\\'); at != std::string_view::npos && escapes < many;
         at = line.find('\\', at + 1)) {
        const std::string_view after = line.substr(at + 1);
        const bool hex = after.size() >= 3 && after[0] == 'x' && is_hex_digit(after[1]) && is_hex_digit(after[2]);
        if (hex || (!after.empty() && after[0] == '0')) ++escapes;
    }
    return escapes >= many;
}

bool is_intel_hex(const Start& start) {
    const std::string_view line = start.line(1);
    return line.size() >= word_chars && line[0] == ':' &&
           std::all_of(line.begin() + 1, line.begin() + word_chars, is_hex_digit);
}

bool is_s_records(const Start& start) {
    const std::string_view line = start.line(1);
    return first_line_counts(start) && line.size() >= word_chars && line[0] == 'S' && line[1] >= '0' &&
           line[1] <= '9' && std::all_of(line.begin() + 2, line.begin() + word_chars, is_hex_digit);
}

bool is_ascii_hex(const Start& start) {
    const std::string_view line = start.line(1);
    return !line.empty() && line[0] == '\x02';
}

bool is_mif(const Start& start) {
    return some_line(start, [](std::string_view line) {
        return word_then(line, "DEPTH", '=') || word_then(line, "WIDTH", '=') ||
               starts_with_any_case(line, "CONTENT BEGIN");
    });
}

bool is_vhdl(const Start& start) {
    return some_line(start, [](std::string_view line) {
        return starts_with_any_case(line, "LIBRARY IEEE;") || starts_with_any_case(line, "USE IEEE.") ||
               (starts_with_any_case(line, "PACKAGE ") && holds_any_case(line, " IS", true));
    });
}

bool is_c_array(const Start& start) {
    return some_line(start, [](std::string_view line) {
        const std::size_t brackets = line.find("[]");
        return brackets != std::string_view::npos && line.find('=', brackets) != std::string_view::npos &&
               (holds_any_case(line.substr(0, brackets), "CHAR ") || holds_any_case(line.substr(0, brackets), "INT"));
    });
}

bool is_dump_with_offsets(const Start& start) {
    // A first line that is a word image's header counts where the next is a dump's line too.
    const bool first = starts_dump_offset(start.line(1), true) &&
                       (first_line_counts(start) || starts_dump_offset(start.line(2), false));
    return first || starts_dump_offset(start.line(2), true);
}

bool is_raw_bytes(const Start& start) {
    // srec_cat leaves line 2 empty, and writes values in upper case and more of them a line than
    // the simulators do; a memory written by hand may have small values or an empty line alone.
    if (start.line(1) != "v2.0 raw" || !start.line(2).empty()) return false;
    const Values values = values_of(start.line(3));
    return values.bytes && values.count > 1 && (values.count > simulator_values_a_line || values.upper_case);
}

const char od_words[] = LANE_SPLIT_OD_WORDS;

const char binary_refusal[] =
    "it is not text but binary data (it holds NUL bytes, or no line end in its first kilobytes), such as a "
    "program's binary, srec_cat's -Binary output or Logisim-evolution's \"Binary data\" save: in the simulator, "
    "save the memory as \"v3.0 hex words addressed\"; for a program, " LANE_SPLIT_FROM_ELF
    "; from a binary of the program's bytes, rename it to program.bin and run " LANE_SPLIT_OD_WORDS;

const char escaped_ascii_refusal[] =
    "it is Logisim-evolution's \"ASCII bytes with escapes\" save, a byte a character, which lane_split does not read "
    "as words: in Logisim-evolution, save the memory as \"v3.0 hex words addressed\"";

const char intel_hex_refusal[] =
    "it is an Intel HEX file (\":\" records), not a word image: rename it to program.hex and run \"srec_cat "
    "program.hex -intel -o data.hex -VMem 32\", with \"-byte-swap 4\" after \"-intel\" for a little-endian "
    "processor, such as RISC-V; or " LANE_SPLIT_FROM_ELF;

const char s_records_refusal[] =
    "it is Motorola S-records (objcopy -O srec, srec_cat -Motorola), not a word image: rename it to program.srec "
    "and run \"srec_cat program.srec -motorola -o data.hex -VMem 32\", with \"-byte-swap 4\" after \"-motorola\" "
    "for a little-endian processor, such as RISC-V; or " LANE_SPLIT_FROM_ELF;

const char ascii_hex_refusal[] = "it is srec_cat's -Ascii_Hex output, not a word image: " LANE_SPLIT_SREC_WORDS;

const char mif_refusal[] =
    "it is a Memory Initialization File (MIF, as srec_cat -MIF writes it), not a word image: " LANE_SPLIT_SREC_WORDS;

const char vhdl_refusal[] = "it is VHDL (as srec_cat -VHdl writes it), not a word image: " LANE_SPLIT_SREC_WORDS;

const char c_array_refusal[] =
    "it is a C array of bytes (srec_cat -C-Array, xxd -i), not a word image: from srec_cat, " LANE_SPLIT_SREC_WORDS
    "; from xxd, rename the binary to program.bin and run " LANE_SPLIT_OD_WORDS;

const char dump_refusal_text[] =
    "it is a dump with offsets (od, hexdump or xxd), whose lines start with an offset, not a word: rename the "
    "binary you dumped to program.bin and run " LANE_SPLIT_OD_WORDS;

const char raw_bytes_refusal[] =
    "it is a \"v2.0 raw\" memory of bytes, as srec_cat -LOGisim writes it, not of 32-bit words: " LANE_SPLIT_SREC_WORDS;

#undef LANE_SPLIT_OD_WORDS
#undef LANE_SPLIT_SREC_WORDS
#undef LANE_SPLIT_FROM_ELF

std::string tool_output_refusal(const std::string& start, bool whole) {
    if (const std::string_view address = listing_address(start); !address.empty()) {
        return "the line starts with the address " + quoted(address) + ", not a word, as in a listing: " + from_elf +
               see_readme;
    }
    if (!start.empty() && is_blank_char(start[0])) {
        return std::string("the line starts with ") + (start[0] == ' ' ? "a blank" : "a tab") +
               ", where a word starts, which Logisim would take for a separator: write each word from the line's "
               "first column; od puts a blank before each word, and its words alone come, from the binary renamed "
               "to program.bin, with " +
               od_words + see_readme;
    }
    if (objdump_line(start))
        return std::string("the line is from objdump's listing, not a word: ") + from_elf + see_readme;
    if (const std::string_view offset = od_offset(start); !offset.empty()) {
        return "the line starts with od's offset " + quoted(offset) +
               ", not a word: write the words alone, one a line, from the binary renamed to program.bin, with " +
               od_words + see_readme;
    }
    return dump_refusal(start, whole);
}

std::string dump_refusal(const std::string& start, bool whole) {
    const std::size_t digits = run_end(start, 0, is_hex_digit);
    if (digits >= many_digits) {
        return "the line holds " + std::to_string(digits) + (digits == start.size() && !whole ? " or more" : "") +
               " hex digits in a row, not a word of eight: a dump of many bytes a line, as \"xxd -p\" writes it; "
               "for one word a line, rename the binary to program.bin and run " +
               od_words + see_readme;
    }
    return "";
}

}  // namespace lane_split
