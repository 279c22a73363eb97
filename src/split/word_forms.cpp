#include "split/word_forms.h"

#include "common/encoding.h"
#include "common/images.h"
#include "split/elf.h"
#include "split/lines.h"
#include "split/memory.h"
#include "split/plain_words.h"
#include "split/tool_outputs.h"
#include "split/verilog.h"

#include <algorithm>
#include <string>

namespace lane_split {
namespace {

// The most of an ELF file that is read: a program of word_limit words, with its symbols and
// debugging sections, is far smaller.
constexpr std::size_t most_elf_bytes = std::size_t{64} << 20;

constexpr char elf_too_large[] =
    "it is an ELF file of more than 64 MiB, which lane_split does not read: strip it of what the program does not "
    "load (\"strip program.elf\") and try again";

// Splits words that a reader has read, each its eight hex digits.
Split split_memory(const Memory& memory) {
    if (memory.problem) return refused(memory.problem);
    Split result;
    LaneTexts lanes;
    for (std::size_t at = 0; at < memory.words.size(); at += word_chars) lanes.add(&memory.words[at]);
    if (memory.past != 0) result.unsplit = unsplit_at(memory.past);
    finish(lanes, result);
    return result;
}

bool is_empty(const Start& start) { return start.bytes().empty(); }

bool is_utf16(const Start& start) {
    return io::looks_utf16(start.bytes().data(), std::min(start.bytes().size(), io::encoding_bytes));
}

bool is_elf_file(const Start& start) { return is_elf(start.bytes().data(), start.bytes().size()); }

// The header line with its line end, after any blank lines, all that the header's form is told
// by: told from it, the form costs the same whatever the image's size.
std::string_view head_of(const Start& start) {
    const std::string_view bytes = start.bytes();
    const std::size_t header = std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size());
    return bytes.substr(0, header + std::min(bytes.find('\n', header) - header, std::size_t{1024}) + 1);
}

bool is_verilog(const Start& start) { return starts_verilog(start.bytes()); }

// A memory as the simulators save it, by its header: "v2.0 raw" (which may also be one word a
// line) or "v3.0 hex".
bool is_saved_memory(const Start& start) { return form_of(head_of(start)) != Form::lines; }

bool any_image(const Start&) { return true; }

Split read_elf_file(Reading& reading) {
    if (io::Problem problem = reading.image.read_whole(most_elf_bytes, elf_too_large)) return refused(problem);
    const ElfWords elf = read_elf(reading.image.start(), reading.image.start_size(), reading.section);
    if (elf.problem) return refused(elf.problem);
    const std::size_t taken = std::min<std::size_t>(elf.words.size(), word_limit);
    const auto first = elf.words.begin();
    Split result = split_memory({text_of({first, first + static_cast<std::ptrdiff_t>(taken)}), {}, 0});
    if (elf.words.size() > taken) {
        const std::string section = io::quote(reading.section, std::char_traits<char>::length(reading.section), 32);
        result.unsplit = io::warning(io::word_image_name, 0,
                                     "only the first " + std::to_string(word_limit) + " words were split, of the " +
                                         std::to_string(elf.words.size()) + " of the section " + section);
    }
    return result;
}

Split read_verilog_file(Reading& reading) { return split_memory(read_verilog(reading.image, word_limit)); }

// One word a line: the fast path first, where it may take the image, then the reference reader.
LinesSplit read_lines_of(Reading& reading) {
    if (reading.path == Path::fast && reading.image.whole()) {
        LaneTexts lanes;
        if (split_plain(reading.image.start(), reading.image.start_size(), lanes)) {
            LinesSplit split;
            finish(lanes, split.split);
            return split;
        }
    }
    return split_lines(reading.image);
}

Split read_lines(Reading& reading) { return read_lines_of(reading).split; }

// Goes back to the start of the image, to read it again.
io::Problem start_again(WordImage& image) {
    io::Problem problem = image.rewind();
    if (problem) problem = {io::word_image_name, 0, problem.reason};
    return problem;
}

constexpr char memory_of_bytes[] =
    "the header names a memory of bytes (\"v3.0 hex bytes\" without \"big-endian\" or \"little-endian\"), "
    "such as a lane image: lane_split splits a memory of 32-bit words";

// A saved memory's words; a "v2.0 raw" image is one word a line unless it holds what only the
// simulator's values can.
Split read_saved_memory(Reading& reading) {
    const Form form = form_of(head_of(reading.image.start_lines()));
    if (form == Form::memory_of_bytes) return refused({io::word_image_name, 1, memory_of_bytes});
    if (form == Form::memory) return split_memory(read_memory(reading.image, word_limit));
    LinesSplit lines = read_lines_of(reading);
    if (!lines.other_lines) return std::move(lines.split);
    if (io::Problem problem = start_again(reading.image)) return refused(std::move(problem));
    if (!saved_by_simulator(reading.image)) return std::move(lines.split);
    if (io::Problem problem = start_again(reading.image)) return refused(std::move(problem));
    return split_memory(read_memory(reading.image, word_limit));
}

}  // namespace

const WordForm word_forms[] = {
    {"an empty file", is_empty, nullptr, empty_word_image, 0},
    {"UTF-16 text", is_utf16, nullptr, io::utf16_refusal, 0},
    {"a program's ELF file", is_elf_file, read_elf_file, nullptr, 0},
    {"binary data", is_binary, nullptr, binary_refusal, 0},
    {"a dump with offsets (od, hexdump, xxd)", is_dump_with_offsets, nullptr, dump_refusal_text, 0},
    {"Logisim-evolution's ASCII bytes with escapes", is_escaped_ascii, nullptr, escaped_ascii_refusal, 0},
    {"Intel HEX", is_intel_hex, nullptr, intel_hex_refusal, 1},
    {"Motorola S-records", is_s_records, nullptr, s_records_refusal, 1},
    {"srec_cat's ASCII-hex", is_ascii_hex, nullptr, ascii_hex_refusal, 1},
    {"a Memory Initialization File", is_mif, nullptr, mif_refusal, 0},
    {"VHDL", is_vhdl, nullptr, vhdl_refusal, 0},
    {"a C array", is_c_array, nullptr, c_array_refusal, 0},
    {"Verilog hex (objcopy -O verilog, srec_cat -VMem)", is_verilog, read_verilog_file, nullptr, 0},
    {"a \"v2.0 raw\" memory of bytes (srec_cat -LOGisim)", is_raw_bytes, nullptr, raw_bytes_refusal, 0},
    {"a memory the simulators saved", is_saved_memory, read_saved_memory, nullptr, 0},
    {"one word a line", any_image, read_lines, nullptr, 0},
};

}  // namespace lane_split
