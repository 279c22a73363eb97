// An ELF file read with no help from the host: every field is taken byte by byte in the order that
// the file's header names, and every offset and size is checked against the file's size in 64-bit
// arithmetic before a byte is read, since the file is whatever the student copied to data.hex.
// The layout is that of the System V ABI's 32-bit ELF (its "ELF32" structures), which <elf.h>
// describes on POSIX hosts; MSVC has no such header, so the offsets are written out here.
#include "split/elf.h"

#include "common/images.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lane_split {
namespace {

// The identification bytes at the start of every ELF file, of either class.
constexpr std::uint64_t ident_size = 16;
constexpr std::size_t class_at = 4;  // EI_CLASS: 1 for 32-bit, 2 for 64-bit
constexpr std::size_t order_at = 5;  // EI_DATA: 1 for little-endian, 2 for big-endian
constexpr unsigned char class_32 = 1, class_64 = 2;
constexpr unsigned char little_endian = 1, big_endian = 2;

// The fields of the 32-bit ELF header that the reader uses, at their offsets.
constexpr std::uint64_t header_size = 52;
constexpr std::uint64_t type_of_file_at = 16;  // e_type
constexpr std::uint64_t relocatable = 1;       // ET_REL: an object file, not yet linked
constexpr std::uint64_t machine_at = 18;       // e_machine, the same offset in a 64-bit header
constexpr std::uint64_t shoff_at = 32;
constexpr std::uint64_t shentsize_at = 46;
constexpr std::uint64_t shnum_at = 48;
constexpr std::uint64_t shstrndx_at = 50;

// The fields of a 32-bit section header, at their offsets in it.
constexpr std::uint64_t section_header_size = 40;
constexpr std::uint64_t name_at = 0;
constexpr std::uint64_t type_at = 4;
constexpr std::uint64_t flags_at = 8;
constexpr std::uint64_t offset_at = 16;
constexpr std::uint64_t size_at = 20;
constexpr std::uint64_t link_at = 24;

constexpr std::uint32_t type_null = 0;      // SHT_NULL: a header that describes no section
constexpr std::uint32_t type_progbits = 1;  // SHT_PROGBITS: the program's code or data
constexpr std::uint32_t type_strtab = 3;    // SHT_STRTAB
constexpr std::uint32_t type_nobits = 8;    // SHT_NOBITS: memory filled with zeros, no bytes in the file
constexpr std::uint32_t flag_alloc = 2;     // SHF_ALLOC: the section is in the program's memory

// SHN_XINDEX in e_shstrndx says that the index of the names' table is in the sh_link of section 0
// (as 0 in e_shnum says that the count is in its sh_size): extended numbering, for files of more
// sections than 16 bits count. Another index from SHN_LORESERVE (0xff00) up names no section, and
// is past the count of any file of fewer sections than that.
constexpr std::uint32_t escaped_index = 0xffff;

constexpr std::uint16_t machine_mips = 8;
constexpr std::uint16_t machine_riscv = 243;

// How many section names a refusal lists, and how many bytes of each name it shows.
constexpr std::size_t names_listed = 8;
constexpr std::size_t name_shown = 40;

const char* const copy_whole = ": copy the program's ELF file to data.hex whole, as the linker wrote it";

// The file's bytes, read as numbers in its byte order. Each read is of bytes that the caller has
// checked lie in the file.
class Bytes {
public:
    Bytes(const char* file, std::uint64_t size, bool big) : file_(file), size_(size), big_(big) {}

    std::uint64_t size() const { return size_; }

    // Whether `length` bytes from `offset` lie in the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    unsigned byte(std::uint64_t offset) const {
        return static_cast<unsigned char>(file_[static_cast<std::size_t>(offset)]);
    }
    const char* pointer(std::uint64_t offset) const { return file_ + static_cast<std::size_t>(offset); }

    std::uint16_t u16(std::uint64_t at) const {
        const unsigned first = byte(at), second = byte(at + 1);
        return static_cast<std::uint16_t>(big_ ? first << 8 | second : second << 8 | first);
    }

    std::uint32_t u32(std::uint64_t at) const {
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint32_t b = byte(at + (big_ ? i : 3 - i));
            value = value << 8 | b;
        }
        return value;
    }

private:
    const char* file_;
    std::uint64_t size_;
    bool big_;
};

// A section header of the table, which the caller has checked lies in the file.
struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
};

Section section_at(const Bytes& bytes, std::uint64_t at) {
    Section section;
    section.name = bytes.u32(at + name_at);
    section.type = bytes.u32(at + type_at);
    section.flags = bytes.u32(at + flags_at);
    section.offset = bytes.u32(at + offset_at);
    section.size = bytes.u32(at + size_at);
    section.link = bytes.u32(at + link_at);
    return section;
}

ElfWords refused(std::string reason) { return {{}, io::Problem{io::word_image_name, 0, std::move(reason)}}; }

std::string cut_or_damaged(const std::string& what, std::uint64_t end, std::uint64_t size) {
    return "it is cut short or damaged: " + what + " ends at byte " + std::to_string(end) +
           ", past the file's end at byte " + std::to_string(size) + copy_whole;
}

std::string sixty_four_bit(const Bytes& bytes) {
    std::string reason =
        "it is a 64-bit ELF file, and lane_split splits the words of a 32-bit processor: build the program for one, ";
    // e_machine lies at the same offset in both classes; the header's size was checked already.
    const std::uint16_t machine = bytes.holds(machine_at, 2) ? bytes.u16(machine_at) : 0;
    if (machine == machine_riscv) return reason + "such as with gcc's -march=rv32i -mabi=ilp32 for RV32I";
    if (machine == machine_mips) return reason + "such as with gcc's -march=mips32 -mabi=32 for MIPS32";
    return reason + "such as with gcc's -march=rv32i -mabi=ilp32 for RISC-V or -march=mips32 -mabi=32 for MIPS";
}

// The table of sections, with their names, once its place in the file has been checked.
class Sections {
public:
    Sections(const Bytes& bytes, std::uint64_t table, std::uint64_t entry_size, std::uint64_t count)
        : bytes_(bytes), table_(table), entry_size_(entry_size), count_(count) {}

    std::uint64_t count() const { return count_; }
    Section operator[](std::uint64_t index) const { return section_at(bytes_, table_ + index * entry_size_); }

    // Takes section `index` as the table of names; a reason when it cannot be one.
    std::string take_names(std::uint64_t index) {
        const Section names = (*this)[index];
        if (names.type != type_strtab) {
            return "it is damaged: its section " + std::to_string(index) +
                   ", which its header names as the table of section names, is no table of names" + copy_whole;
        }
        if (!bytes_.holds(names.offset, names.size)) {
            return cut_or_damaged("its table of section names", std::uint64_t{names.offset} + names.size,
                                  bytes_.size());
        }
        names_ = names.offset;
        names_size_ = names.size;
        return {};
    }

    // The name of `section` as the length of its bytes at `*start`; false when it does not lie,
    // ended by its zero byte, in the table of names.
    bool name_of(const Section& section, const char** start, std::size_t* length) const {
        if (section.name >= names_size_) return false;
        const char* const first = bytes_.pointer(names_ + section.name);
        const void* const end = std::memchr(first, 0, static_cast<std::size_t>(names_size_ - section.name));
        if (end == nullptr) return false;
        *start = first;
        *length = static_cast<std::size_t>(static_cast<const char*>(end) - first);
        return true;
    }

private:
    const Bytes& bytes_;
    std::uint64_t table_;
    std::uint64_t entry_size_;
    std::uint64_t count_;
    std::uint64_t names_ = 0;
    std::uint64_t names_size_ = 0;
};

// "A", "A and B", "A, B and C", each name quoted; past names_listed, how many more.
std::string listed(const std::vector<std::string>& names) {
    const std::size_t shown = names.size() > names_listed ? names_listed - 1 : names.size();
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

// What a refusal of the section says the student may pick instead: the sections of the
// program's code or data that hold bytes in the file.
std::string instead(const Sections& sections) {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < sections.count(); ++i) {
        const Section section = sections[i];
        const char* name = nullptr;
        std::size_t length = 0;
        if (section.type != type_progbits || (section.flags & flag_alloc) == 0 || section.size == 0) continue;
        if (!sections.name_of(section, &name, &length) || length == 0) continue;
        std::string quoted = io::quote(name, length, name_shown);
        if (std::find(names.begin(), names.end(), quoted) == names.end()) names.push_back(std::move(quoted));
    }
    if (names.empty()) {
        return ", and no section of it holds code or data of the program: make data.hex from the ELF file that the "
               "linker wrote for the program";
    }
    const std::string command =
        "\"objcopy -O verilog --verilog-data-width 4 -j NAME program.elf data.hex\", NAME "
        "being the section's name";
    if (names.size() == 1) {
        return "; the one section that holds bytes of the program is " + names[0] + ": take its words with " + command;
    }
    return "; the sections that hold bytes of the program are " + listed(names) + ": take the words of one with " +
           command;
}

}  // namespace

bool is_elf(const char* start, std::size_t size) {
    return size >= 4 && start[0] == '\x7f' && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
}

namespace {

// Why the file's header is none of a linked 32-bit ELF file that lane_split reads, or nothing
// where it is one: its identification, its class, its size, its type.
std::string header_refusal(const char* file, std::uint64_t file_size) {
    if (file == nullptr || !is_elf(file, static_cast<std::size_t>(file_size))) {
        return "it does not start as an ELF file does, with the byte 0x7f and \"ELF\"" + std::string(copy_whole);
    }
    if (file_size < ident_size) {
        return "it is cut short: it ends after " + std::to_string(file_size) +
               " bytes, inside the identification at the start of an ELF file" + copy_whole;
    }
    const auto order = static_cast<unsigned char>(file[order_at]);
    if (order != little_endian && order != big_endian) {
        return "it is damaged: its byte 6, which tells the byte order of an ELF file, is " + std::to_string(order) +
               ", where it should be 1 (little-endian) or 2 (big-endian)" + copy_whole;
    }
    const Bytes bytes(file, file_size, order == big_endian);
    const auto elf_class = static_cast<unsigned char>(file[class_at]);
    if (elf_class == class_64) return sixty_four_bit(bytes);
    if (elf_class != class_32) {
        return "it is damaged: its byte 5, which tells the class of an ELF file, is " + std::to_string(elf_class) +
               ", where it should be 1 (a 32-bit file)" + copy_whole;
    }
    if (file_size < header_size) {
        return "it is cut short: it ends after " + std::to_string(file_size) + " bytes, inside its ELF header of " +
               std::to_string(header_size) + " bytes" + copy_whole;
    }
    if (bytes.u16(type_of_file_at) == relocatable) {
        return "it is an object file, as \"gcc -c\" writes it, whose addresses the linker has not filled in yet: "
               "link the program, and copy the ELF file that the linker writes";
    }
    return {};
}

// The section header table where the header places it, with its table of names taken; or why it
// cannot be read.
struct Table {
    std::optional<Sections> sections;
    std::string refusal;
};

Table section_table(const Bytes& bytes) {
    const std::uint64_t table = bytes.u32(shoff_at);
    if (table == 0) {
        return {std::nullopt,
                "it has no section header table, which tells where its sections lie: make data.hex from the "
                "program's ELF file as the linker wrote it, before any tool stripped it"};
    }
    const std::uint64_t entry_size = bytes.u16(shentsize_at);
    if (entry_size < section_header_size) {
        return {std::nullopt, "it is damaged: its header gives each section header " + std::to_string(entry_size) +
                                  " bytes, fewer than the 40 of a 32-bit ELF file" + copy_whole};
    }
    if (!bytes.holds(table, section_header_size)) {
        return {std::nullopt, cut_or_damaged("its section header table", table + section_header_size, bytes.size())};
    }
    // Section 0 holds the count and the index of the names' table where the header's fields
    // cannot (extended numbering).
    const Section first = section_at(bytes, table);
    std::uint64_t count = bytes.u16(shnum_at);
    if (count == 0) count = first.size;
    if (count == 0) return {std::nullopt, "it has no sections in its section header table" + std::string(copy_whole)};
    // At most 2^32 entries of at most 65535 bytes each: the product and the sum fit in 64 bits.
    if (!bytes.holds(table, count * entry_size)) {
        return {std::nullopt, cut_or_damaged("its section header table", table + count * entry_size, bytes.size())};
    }
    Table result{Sections(bytes, table, entry_size, count), {}};
    const std::uint16_t names_field = bytes.u16(shstrndx_at);
    const std::uint64_t names = names_field == escaped_index ? first.link : names_field;
    if (names == 0) {
        result.refusal =
            "it has no table of section names, so that no section can be found by its name: make data.hex from the "
            "program's ELF file as the linker wrote it";
    } else if (names >= count) {
        result.refusal = "it is damaged: its header names section " + std::to_string(names) +
                         " as its table of section names, and it has " + std::to_string(count) + " sections" +
                         copy_whole;
    } else {
        result.refusal = result.sections->take_names(names);
    }
    return result;
}

// The first section named `name` that is not of the null type, into `chosen`; why there is none
// whose bytes can be read, where there is none.
std::string find_section(const Sections& sections, const Bytes& bytes, const char* name, Section& chosen) {
    const std::size_t wanted = std::strlen(name);
    const std::string quoted = io::quote(name, wanted, name_shown);
    bool found = false;
    for (std::uint64_t i = 0; i < sections.count(); ++i) {
        const Section candidate = sections[i];
        const char* candidate_name = nullptr;
        std::size_t length = 0;
        if (!sections.name_of(candidate, &candidate_name, &length)) {
            return "it is damaged: the name of its section " + std::to_string(i) +
                   " lies outside its table of section names" + copy_whole;
        }
        if (!found && candidate.type != type_null && length == wanted &&
            std::memcmp(candidate_name, name, wanted) == 0) {
            found = true;
            chosen = candidate;
        }
    }
    if (!found) return "it has no section " + quoted + instead(sections);
    if (chosen.type == type_nobits) {
        return "its section " + quoted +
               " holds no bytes in the file: it is memory that the program finds filled "
               "with zeros" +
               instead(sections);
    }
    if (chosen.size == 0) return "its section " + quoted + " is empty, with no word to split" + instead(sections);
    if (!bytes.holds(chosen.offset, chosen.size)) {
        return cut_or_damaged("its section " + quoted, std::uint64_t{chosen.offset} + chosen.size, bytes.size());
    }
    return {};
}

// The words of `section`, each of four bytes in the file's byte order; past the section's end,
// zero bytes.
std::vector<std::uint32_t> words_of(const Bytes& bytes, const Section& section, bool big) {
    std::vector<std::uint32_t> words;
    words.reserve(static_cast<std::size_t>((std::uint64_t{section.size} + 3) / 4));
    for (std::uint64_t at = 0; at < section.size; at += 4) {
        std::uint32_t word = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint64_t address = at + (big ? i : 3 - i);
            const std::uint32_t byte = address < section.size ? bytes.byte(section.offset + address) : 0;
            word = word << 8 | byte;
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace

ElfWords read_elf(const char* file, std::size_t size, const char* section) {
    if (std::string reason = header_refusal(file, size); !reason.empty()) return refused(std::move(reason));
    const bool big = file[order_at] == big_endian;
    const Bytes bytes(file, size, big);
    const Table table = section_table(bytes);
    if (!table.refusal.empty()) return refused(table.refusal);
    Section chosen;
    if (std::string reason =
            find_section(*table.sections, bytes, section != nullptr ? section : default_section, chosen);
        !reason.empty()) {
        return refused(std::move(reason));
    }
    ElfWords result;
    result.words = words_of(bytes, chosen, big);
    return result;
}

}  // namespace lane_split
