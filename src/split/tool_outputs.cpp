#include "split/tool_outputs.h"

#include "common/images.h"
#include "common/problem.h"

#include <cstddef>

namespace lane_split {
namespace {

constexpr char see_readme[] = ", as the README tells under \"Words in another format\"";

// The way from a program that the GNU toolchain built to a word image: its words, each at its
// address, in the order that the processor reads their bytes.
constexpr char from_elf[] =
    "make data.hex from the program's ELF file with \"objcopy -O verilog --verilog-data-width 4 -j .text\"";

// The way from od's words to one word a line, for a processor of either byte order.
constexpr char od_words[] = "\"od -An -v -tx4 -w4 --endian=big FILE | tr -d ' '\" (or --endian=little)";

// Hex digits of a dump line past which it cannot mean one word.
constexpr std::size_t many_digits = 16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Where the run of characters that `is` takes, from `at`, ends.
template <typename Is>
std::size_t run_end(const std::string& text, std::size_t at, Is is) {
    while (at < text.size() && is(text[at])) ++at;
    return at;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The address that starts a listing's line, after any blanks and before a colon: empty where
// there is none.
std::string listing_address(const std::string& start) {
    const std::size_t digits = run_end(start, 0, is_blank);
    const std::size_t end = run_end(start, digits, io::is_hex);
    const std::size_t colon = run_end(start, end, is_blank);
    if (end == digits || colon == start.size() || start[colon] != ':') return "";
    return start.substr(digits, end - digits);
}

// Whether the line is one of objdump's own: its file's format, a section's heading, or a
// label ("00400000 <main>:").
bool objdump_line(const std::string& start) {
    if (starts_with(start, "Disassembly of section ") || start.find(" file format ") != std::string::npos) {
        return true;
    }
    const std::size_t end = run_end(start, 0, io::is_hex);
    return end > 0 && start.compare(end, 2, " <") == 0;
}

// The offset that od writes before the words of a line, seven octal digits for a file of up to
// 2 MiB, and a blank; a word of eight digits before a blank is no offset.
std::string od_offset(const std::string& start) {
    const std::size_t end = run_end(start, 0, is_octal);
    if (end != 7 || end + 1 >= start.size() || start[end] != ' ' || !io::is_hex(start[end + 1])) return "";
    return start.substr(0, end);
}

std::string quoted(const std::string& text) { return io::quote(text.data(), text.size(), text.size()); }

}  // namespace

std::string tool_output_refusal(const std::string& start, bool whole) {
    if (const std::string address = listing_address(start); !address.empty()) {
        return "the line starts with the address " + quoted(address) + ", not a word, as in a listing: " + from_elf +
               see_readme;
    }
    if (!start.empty() && is_blank(start[0])) {
        return std::string("the line starts with ") + (start[0] == ' ' ? "a blank" : "a tab") +
               ", where a word starts: Logisim would take it for a separator (od puts a blank before each word: "
               "take them out with " +
               od_words + see_readme + ")";
    }
    if (objdump_line(start))
        return std::string("the line is from objdump's listing, not a word: ") + from_elf + see_readme;
    if (const std::string offset = od_offset(start); !offset.empty()) {
        return "the line starts with od's offset " + quoted(offset) +
               ", not a word: write the words alone, one a line, with " + od_words + see_readme;
    }
    return dump_refusal(start, whole);
}

std::string dump_refusal(const std::string& start, bool whole) {
    const std::size_t digits = run_end(start, 0, io::is_hex);
    if (digits >= many_digits) {
        return "the line holds " + std::to_string(digits) + (digits == start.size() && !whole ? " or more" : "") +
               " hex digits in a row, not a word of eight: a dump of many bytes a line, as \"xxd -p\" writes it "
               "(for a word a line, \"xxd -p -c 4\" under a header line" +
               see_readme + ")";
    }
    return "";
}

}  // namespace lane_split
