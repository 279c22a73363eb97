// The ELF reader: the words of a section of programs that Debian's cross compilers built, against
// the words that GNU binutils show of them (fixtures/elf/, made by its make.sh); and files built
// here, byte by byte, with each header field bent, cut short at every length, and bytes changed
// everywhere, each refused with why, never read past its end.
#include "split/elf.h"
#include "common/images.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lane_split::ElfWords;
using lane_split::is_elf;
using lane_split::read_elf;
using Words = std::vector<std::uint32_t>;

// A fixture's bytes; a missing one fails the test that reads it.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(LANE_SPLIT_FIXTURES) + "/" + name, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "no fixture " << name << " in " << LANE_SPLIT_FIXTURES;
        return {};
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The words of a .words file: eight hex digits each, one a line (read as words between blanks,
// so that a checkout with Windows line ends reads alike).
Words words_file(const std::string& name) {
    Words words;
    std::istringstream list(fixture(name));
    for (std::string word; list >> word;) {
        EXPECT_TRUE(word.size() == 8 && word.find_first_not_of("0123456789abcdef") == std::string::npos)
            << name << ": " << word;
        words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    }
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// read_elf() on a copy of `bytes` in a block of exactly their size, for the sanitizer to catch a
// read past the end.
ElfWords read(const std::string& bytes, const char* section) {
    const std::unique_ptr<char[]> copy(new char[bytes.size()]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return read_elf(copy.get(), bytes.size(), section);
}

// What every refusal is: a problem of data.hex as a whole, one line of plain text, no words.
void expect_refusal(const ElfWords& read, const std::string& what) {
    ASSERT_TRUE(read.problem) << what << ": read " << read.words.size() << " words";
    EXPECT_EQ(read.problem.file, io::word_image_name) << what;
    EXPECT_EQ(read.problem.line, 0u) << what;
    EXPECT_EQ(read.problem.severity, io::Severity::error) << what;
    EXPECT_TRUE(read.words.empty()) << what;
    const std::string& reason = read.problem.reason;
    for (const char c : reason) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << what << ": a control or non-ASCII byte in " << reason;
    }
    EXPECT_NE(reason.back(), '.') << what << ": " << reason;
}

void expect_words(const ElfWords& read, const Words& words, const std::string& what) {
    EXPECT_FALSE(read.problem) << what << ": " << read.problem.reason;
    EXPECT_EQ(read.words, words) << what;
}

// ----- Programs that the cross compilers built ------------------------------------------------

struct SectionCase {
    const char* file;
    const char* section;
    const char* words;  // the .words file that make.sh wrote from objdump's output
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.file << " " << c.section; }

class Built : public testing::TestWithParam<SectionCase> {};

TEST_P(Built, GivesTheWordsThatBinutilsShow) {
    expect_words(read(fixture(GetParam().file), GetParam().section), words_file(GetParam().words), GetParam().file);
}

// .text as objdump -d decodes it (big-endian RISC-V: as a memory of its byte order holds it, each
// instruction's bytes swapped, since RISC-V stores instructions little-endian; see the README).
// How a refusal of a section's name ends: the way to the sections that are there.
const std::string command =
    "\"objcopy -O verilog --verilog-data-width 4 -j NAME program.elf data.hex\", NAME being the section's name";
const std::string take = ": take its words with " + command;
const std::string take_one = ": take the words of one with " + command;

const SectionCase section_cases[] = {
    {"table-mips.elf", ".text", "table-mips.text.words"}, {"table-mipsel.elf", ".text", "table-mipsel.text.words"},
    {"table-rv32.elf", ".text", "table-rv32.text.words"}, {"table-rv32be.elf", ".text", "table-rv32be.text.words"},
    {"chars-rv32.elf", ".text", "chars-rv32.text.words"}, {"chars-rv32be.elf", ".text", "chars-rv32be.text.words"},
    {"table-mips.elf", ".data", "table-mips.data.words"}, {"table-mipsel.elf", ".data", "table-mipsel.data.words"},
    {"table-rv32.elf", ".data", "table-rv32.data.words"}, {"table-rv32be.elf", ".data", "table-rv32be.data.words"},
    {"chars-rv32.elf", ".data", "chars-rv32.data.words"}, {"chars-rv32be.elf", ".data", "chars-rv32be.data.words"},
};

INSTANTIATE_TEST_SUITE_P(Elf, Built, testing::ValuesIn(section_cases), [](const auto& info) {
    std::string name = std::string(info.param.file) + info.param.section;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

// The same words in both byte orders, whichever order the file stores them in.
TEST(Elf, MipsWordsAreTheSameInBothByteOrders) {
    const ElfWords big = read(fixture("table-mips.elf"), ".text");
    const ElfWords little = read(fixture("table-mipsel.elf"), ".text");
    ASSERT_FALSE(big.words.empty());
    EXPECT_EQ(big.words, little.words);
    EXPECT_EQ(big.words[0], 0x3c020041u);  // lui $v0, 0x41
}

// "hello" and its zero byte: the last word filled up with zeros at the addresses past the section,
// the high bytes of a little-endian word and the low ones of a big-endian word.
TEST(Elf, SixBytesOfDataFillTheirLastWordWithZeros) {
    expect_words(read(fixture("chars-rv32.elf"), ".data"), {0x6c6c6568, 0x0000006f}, "little-endian");
    expect_words(read(fixture("chars-rv32be.elf"), ".data"), {0x68656c6c, 0x6f000000}, "big-endian");
}

TEST(Elf, NoSectionNamedMeansText) {
    expect_words(read(fixture("table-mips.elf"), nullptr), words_file("table-mips.text.words"), "no section named");
}

struct BuiltRefusalCase {
    const char* name;
    const char* file;
    const char* section;
    std::vector<std::string> says;
};

void PrintTo(const BuiltRefusalCase& c, std::ostream* os) { *os << c.name; }

class BuiltRefused : public testing::TestWithParam<BuiltRefusalCase> {};

TEST_P(BuiltRefused, SaysWhy) {
    const ElfWords elf = read(fixture(GetParam().file), GetParam().section);
    expect_refusal(elf, GetParam().name);
    for (const std::string& part : GetParam().says) EXPECT_NE(elf.problem.reason.find(part), std::string::npos) << part;
}

const BuiltRefusalCase built_refusal_cases[] = {
    {"SixtyFourBitRiscV", "table-rv64.elf", ".text", {"it is a 64-bit ELF file", "-march=rv32i -mabi=ilp32"}},
    {"Bss", "table-mips.elf", ".bss", {"its section \".bss\" holds no bytes in the file", "\".text\" and \".data\""}},
    {"NoSuchSection", "table-rv32.elf", ".rodata", {"it has no section \".rodata\"", "are \".text\" and \".data\""}},
    {"NameIsWhole", "table-rv32.elf", ".tex", {"it has no section \".tex\""}},
    // An object file that gcc -c wrote: its code is not linked yet, whatever section is asked for.
    {"AnObjectFile", "main-rv32.o", ".text.startup", {"it is an object file", "link the program"}},
    {"AnObjectFileWithoutText", "main-rv32-no-text.o", ".text", {"it is an object file"}},
};

INSTANTIATE_TEST_SUITE_P(Elf, BuiltRefused, testing::ValuesIn(built_refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Files built here ------------------------------------------------------------------------

struct Part {
    std::string name;
    std::uint32_t type = 1;   // SHT_PROGBITS
    std::uint32_t flags = 2;  // SHF_ALLOC
    std::string bytes;
    std::uint32_t nobits_size = 0;  // for SHT_NOBITS (8), which has no bytes in the file
};

constexpr std::uint32_t progbits = 1, nobits = 8, alloc = 2, not_alloc = 0;

// A 32-bit ELF file: its header, each part's bytes, the names' table, then the section header
// table at the end, sections 0 (null), the parts, and the names' table.
struct Elf {
    bool big = true;
    std::string bytes;
    std::uint32_t table = 0;
    std::uint32_t entry_size = 40;
    std::uint32_t count = 0;

    void set16(std::uint32_t at, std::uint32_t value) {
        bytes[at + (big ? 0 : 1)] = static_cast<char>(value >> 8);
        bytes[at + (big ? 1 : 0)] = static_cast<char>(value);
    }
    void set32(std::uint32_t at, std::uint32_t value) {
        for (std::uint32_t i = 0; i < 4; ++i) bytes[at + (big ? i : 3 - i)] = static_cast<char>(value >> (24 - 8 * i));
    }
    std::uint32_t get32(std::uint32_t at) const {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + (big ? i : 3 - i)]);
        return value;
    }
    // A field of section `index`'s header, at `field` bytes into it.
    std::uint32_t field(std::uint32_t index, std::uint32_t at) const { return table + index * entry_size + at; }
    std::uint32_t names_index() const { return count - 1; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
};

// The ELF header's fields and a section header's, at their offsets.
constexpr std::uint32_t e_machine = 18, e_shoff = 32, e_shentsize = 46, e_shnum = 48, e_shstrndx = 50;
constexpr std::uint32_t sh_name = 0, sh_type = 4, sh_flags = 8, sh_offset = 16, sh_size = 20, sh_link = 24;

Elf build(bool big, const std::vector<Part>& parts, std::uint32_t entry_size = 40) {
    Elf elf;
    elf.big = big;
    elf.entry_size = entry_size;
    elf.count = static_cast<std::uint32_t>(parts.size()) + 2;
    elf.bytes.assign(52, '\0');
    elf.bytes.replace(0, 4,
                      "\x7f"
                      "ELF");
    elf.bytes[4] = 1;
    elf.bytes[5] = big ? 2 : 1;
    elf.bytes[6] = 1;
    elf.set16(16, 2);  // ET_EXEC
    elf.set32(20, 1);
    elf.set16(40, 52);
    std::vector<std::uint32_t> offsets, names;
    std::string strings(1, '\0');
    for (const Part& part : parts) {
        while (elf.bytes.size() % 4 != 0) elf.bytes += '\0';
        offsets.push_back(elf.size());
        elf.bytes += part.bytes;
        names.push_back(static_cast<std::uint32_t>(strings.size()));
        strings += part.name + '\0';
    }
    names.push_back(static_cast<std::uint32_t>(strings.size()));
    strings += std::string(".shstrtab") + '\0';
    const std::uint32_t strings_at = elf.size();
    elf.bytes += strings;
    while (elf.bytes.size() % 4 != 0) elf.bytes += '\0';
    elf.table = elf.size();
    elf.bytes.append(std::size_t{elf.count} * entry_size, '\0');
    elf.set32(e_shoff, elf.table);
    elf.set16(e_shentsize, entry_size);
    elf.set16(e_shnum, elf.count);
    elf.set16(e_shstrndx, elf.names_index());
    for (std::uint32_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        elf.set32(elf.field(i + 1, sh_name), names[i]);
        elf.set32(elf.field(i + 1, sh_type), part.type);
        elf.set32(elf.field(i + 1, sh_flags), part.flags);
        elf.set32(elf.field(i + 1, sh_offset), offsets[i]);
        elf.set32(elf.field(i + 1, sh_size),
                  part.type == nobits ? part.nobits_size : static_cast<std::uint32_t>(part.bytes.size()));
    }
    const std::uint32_t last = elf.names_index();
    elf.set32(elf.field(last, sh_name), names.back());
    elf.set32(elf.field(last, sh_type), 3);  // SHT_STRTAB
    elf.set32(elf.field(last, sh_offset), strings_at);
    elf.set32(elf.field(last, sh_size), static_cast<std::uint32_t>(strings.size()));
    return elf;
}

// A program's parts: .text of two words, .data of one, .bss of four; .text is section 1.
Elf program(bool big, std::uint32_t entry_size = 40) {
    return build(big,
                 {{".text", progbits, alloc | 4, "\x11\x22\x33\x44\x55\x66\x77\x88"},
                  {".data", progbits, alloc | 1, "\x01\x02\x03\x04"},
                  {".bss", nobits, alloc | 1, "", 16}},
                 entry_size);
}

Words program_text(bool big) { return big ? Words{0x11223344, 0x55667788} : Words{0x44332211, 0x88776655}; }

const char* order_name(bool big) { return big ? "big-endian" : "little-endian"; }

TEST(Elf, ProgramBuiltHereIsRead) {
    for (const bool big : {true, false}) {
        expect_words(read(program(big).bytes, ".text"), program_text(big), order_name(big));
        expect_words(read(program(big).bytes, ".data"), {big ? 0x01020304u : 0x04030201u}, order_name(big));
    }
}

// A section of each length past a multiple of four, filled up with zeros at its end.
struct TailCase {
    std::size_t length;
    Words big;
    Words little;
};

class Tail : public testing::TestWithParam<TailCase> {};

TEST_P(Tail, IsFilledWithZerosPastTheSection) {
    const std::string bytes = std::string("\x11\x22\x33\x44\x55\x66\x77\x88").substr(0, GetParam().length);
    for (const bool big : {true, false}) {
        const Elf elf = build(big, {{".data", progbits, alloc, bytes}});
        expect_words(read(elf.bytes, ".data"), big ? GetParam().big : GetParam().little, order_name(big));
    }
}

const TailCase tail_cases[] = {
    {1, {0x11000000}, {0x00000011}},
    {2, {0x11220000}, {0x00002211}},
    {3, {0x11223300}, {0x00332211}},
    {4, {0x11223344}, {0x44332211}},
    {5, {0x11223344, 0x55000000}, {0x44332211, 0x00000055}},
    {6, {0x11223344, 0x55660000}, {0x44332211, 0x00006655}},
    {7, {0x11223344, 0x55667700}, {0x44332211, 0x00776655}},
};

INSTANTIATE_TEST_SUITE_P(Elf, Tail, testing::ValuesIn(tail_cases),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

// The first section of the name is read, and only of the whole name.
TEST(Elf, TheFirstSectionOfTheWholeNameIsRead) {
    for (const bool big : {true, false}) {
        const Elf elf = build(big, {{".text.startup", progbits, alloc, std::string(4, '\x01')},
                                    {".text", progbits, alloc, std::string(4, '\x02')},
                                    {".text", progbits, alloc, std::string(4, '\x03')}});
        expect_words(read(elf.bytes, ".text"), {0x02020202}, order_name(big));
        expect_words(read(elf.bytes, ".text.startup"), {0x01010101}, order_name(big));
    }
}

// Every word of the section, past the 1021 that the split takes.
TEST(Elf, EveryWordOfTheSectionIsGiven) {
    std::string bytes;
    for (std::uint32_t i = 0; i < 1022; ++i) bytes += {'\0', '\0', static_cast<char>(i >> 8), static_cast<char>(i)};
    bytes += "\xab\xcd";
    const ElfWords elf = read(build(true, {{".text", progbits, alloc, bytes}}).bytes, ".text");
    ASSERT_EQ(elf.words.size(), 1023u);
    EXPECT_EQ(elf.words[1021], 1021u);
    EXPECT_EQ(elf.words[1022], 0xabcd0000u);
}

// A header field bent: read or refused, in both byte orders.
struct BentCase {
    const char* name;
    void (*bend)(Elf&);
    const char* says;          // a part of the refusal; null where the file is read
    const char* section = "";  // read instead of .text
};

void PrintTo(const BentCase& c, std::ostream* os) { *os << c.name; }

class Bent : public testing::TestWithParam<BentCase> {};

TEST_P(Bent, IsReadOrRefusedWithWhy) {
    for (const bool big : {true, false}) {
        Elf elf = program(big);
        GetParam().bend(elf);
        const char* section = *GetParam().section != '\0' ? GetParam().section : ".text";
        const ElfWords read_back = read(elf.bytes, section);
        const std::string what = std::string(GetParam().name) + ", " + order_name(big);
        if (GetParam().says == nullptr) {
            expect_words(read_back, program_text(big), what);
            continue;
        }
        expect_refusal(read_back, what);
        EXPECT_NE(read_back.problem.reason.find(GetParam().says), std::string::npos)
            << what << ": " << read_back.problem.reason;
    }
}

const BentCase bent_cases[] = {
    // The identification.
    {"NotElf", [](Elf& e) { e.bytes[1] = 'e'; }, "it does not start as an ELF file does"},
    {"ClassNone", [](Elf& e) { e.bytes[4] = 0; }, "its byte 5, which tells the class of an ELF file, is 0"},
    {"ClassThree", [](Elf& e) { e.bytes[4] = 3; }, "is 3, where it should be 1"},
    {"SixtyFourBit", [](Elf& e) { e.bytes[4] = 2; }, "-march=rv32i -mabi=ilp32 for RISC-V or -march=mips32 -mabi=32"},
    {"SixtyFourBitMips",
     [](Elf& e) {
         e.bytes[4] = 2;
         e.set16(e_machine, 8);
     },
     "it is a 64-bit ELF file, and lane_split splits the words of a 32-bit processor: build the program for one, "
     "such as with gcc's -march=mips32 -mabi=32 for MIPS32"},
    {"OrderNone", [](Elf& e) { e.bytes[5] = 0; }, "its byte 6, which tells the byte order of an ELF file, is 0"},
    {"OrderThree", [](Elf& e) { e.bytes[5] = 3; }, "is 3, where it should be 1 (little-endian) or 2 (big-endian)"},
    // The section header table.
    {"NoSectionHeaderTable", [](Elf& e) { e.set32(e_shoff, 0); }, "it has no section header table"},
    {"TableAtTheEnd", [](Elf& e) { e.set32(e_shoff, e.size()); }, "its section header table ends at byte"},
    {"TableOffsetHuge", [](Elf& e) { e.set32(e_shoff, 0xffffffff); }, "ends at byte 4294967335, past the file's end"},
    {"TableWrapsIn32Bits", [](Elf& e) { e.set32(e_shoff, 0xffffffff - 40 * e.count + 2); },
     "its section header table ends at byte"},
    {"TableCountPastTheEnd", [](Elf& e) { e.set16(e_shnum, e.count + 1); }, "its section header table ends at byte"},
    {"EntriesTooSmall", [](Elf& e) { e.set16(e_shentsize, 39); }, "each section header 39 bytes, fewer than the 40"},
    {"EntriesOfNoSize", [](Elf& e) { e.set16(e_shentsize, 0); }, "each section header 0 bytes"},
    {"HugeEntriesAndCount",
     [](Elf& e) {
         e.set16(e_shentsize, 0xffff);
         e.set16(e_shnum, 0xffff);
     },
     "its section header table ends at byte"},
    {"NoSections", [](Elf& e) { e.set16(e_shnum, 0); }, "it has no sections"},
    {"CountInSectionZero",
     [](Elf& e) {
         e.set16(e_shnum, 0);
         e.set32(e.field(0, sh_size), e.count);
     },
     nullptr},
    {"HugeCountInSectionZero",
     [](Elf& e) {
         e.set16(e_shnum, 0);
         e.set32(e.field(0, sh_size), 0xffffffff);
     },
     "its section header table ends at byte"},
    // The table of section names.
    {"NoNameTable", [](Elf& e) { e.set16(e_shstrndx, 0); }, "it has no table of section names"},
    {"NameTablePastTheCount", [](Elf& e) { e.set16(e_shstrndx, e.count); },
     "as its table of section names, and it has 5"},
    {"NameTableReservedIndex", [](Elf& e) { e.set16(e_shstrndx, 0xff00); }, "names section 65280 as its table"},
    {"NameTableInSectionZero",
     [](Elf& e) {
         e.set16(e_shstrndx, 0xffff);
         e.set32(e.field(0, sh_link), e.names_index());
     },
     nullptr},
    {"NameTableInSectionZeroIsNone", [](Elf& e) { e.set16(e_shstrndx, 0xffff); }, "it has no table of section names"},
    {"NameTableInSectionZeroPastTheCount",
     [](Elf& e) {
         e.set16(e_shstrndx, 0xffff);
         e.set32(e.field(0, sh_link), 0xffffffff);
     },
     "names section 4294967295 as its table"},
    {"NameTableIsNoStringTable", [](Elf& e) { e.set32(e.field(e.names_index(), sh_type), progbits); },
     "is no table of names"},
    {"NameTableIsNobits", [](Elf& e) { e.set32(e.field(e.names_index(), sh_type), nobits); }, "is no table of names"},
    {"NameTableIsSectionOne", [](Elf& e) { e.set16(e_shstrndx, 1); }, "its section 1, which its header names"},
    {"NameTablePastTheEnd", [](Elf& e) { e.set32(e.field(e.names_index(), sh_offset), e.size()); },
     "its table of section names ends at byte"},
    {"NameTableWrapsIn32Bits",
     [](Elf& e) {
         e.set32(e.field(e.names_index(), sh_offset), 0xfffffff0);
         e.set32(e.field(e.names_index(), sh_size), 0x20);
     },
     "its table of section names ends at byte 4294967312"},
    {"NameTableHuge", [](Elf& e) { e.set32(e.field(e.names_index(), sh_size), 0xffffffff); },
     "its table of section names ends at byte"},
    {"NameOffsetHuge", [](Elf& e) { e.set32(e.field(1, sh_name), 0xffffffff); },
     "the name of its section 1 lies outside its table of section names"},
    {"NameOffsetAtTheTablesEnd",
     [](Elf& e) { e.set32(e.field(2, sh_name), e.get32(e.field(e.names_index(), sh_size))); },
     "the name of its section 2 lies outside"},
    {"LastNameWithoutItsZero",
     [](Elf& e) { e.set32(e.field(e.names_index(), sh_size), e.get32(e.field(e.names_index(), sh_size)) - 1); },
     "the name of its section 4 lies outside"},
    // The section.
    {"SectionPastTheEnd", [](Elf& e) { e.set32(e.field(1, sh_offset), e.size()); },
     "its section \".text\" ends at byte"},
    {"SectionLongerThanTheFile", [](Elf& e) { e.set32(e.field(1, sh_size), e.size()); },
     "its section \".text\" ends at byte"},
    {"SectionWrapsIn32Bits",
     [](Elf& e) {
         e.set32(e.field(1, sh_offset), 0xfffffffc);
         e.set32(e.field(1, sh_size), 8);
     },
     "its section \".text\" ends at byte 4294967300, past the file's end"},
    {"SectionHuge", [](Elf& e) { e.set32(e.field(1, sh_size), 0xffffffff); }, "it is cut short or damaged"},
    {"SectionOfNullType", [](Elf& e) { e.set32(e.field(1, sh_type), 0); }, "it has no section \".text\"; the one"},
    {"SectionOfNoBytes", [](Elf& e) { e.set32(e.field(1, sh_type), nobits); },
     "its section \".text\" holds no bytes in the file"},
    {"SectionEmpty", [](Elf& e) { e.set32(e.field(1, sh_size), 0); }, "its section \".text\" is empty"},
    {"Bss", [](Elf&) {}, "its section \".bss\" holds no bytes in the file", ".bss"},
    {"Missing", [](Elf&) {},
     "it has no section \".rodata\"; the sections that hold bytes of the program are "
     "\".text\" and \".data\": take the words of one with \"objcopy -O verilog",
     ".rodata"},
};

INSTANTIATE_TEST_SUITE_P(Elf, Bent, testing::ValuesIn(bent_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A section that starts at the file's first byte: the header's own bytes as a word.
TEST(Elf, SectionAtTheFilesStart) {
    for (const bool big : {true, false}) {
        Elf elf = program(big);
        elf.set32(elf.field(1, sh_offset), 0);
        elf.set32(elf.field(1, sh_size), 4);
        expect_words(read(elf.bytes, ".text"), {big ? 0x7f454c46u : 0x464c457fu}, order_name(big));
    }
}

// Section headers larger than the 40 bytes of the fields the reader knows.
TEST(Elf, LargerSectionHeadersAreSteppedOver) {
    for (const bool big : {true, false}) {
        expect_words(read(program(big, 64).bytes, ".text"), program_text(big), order_name(big));
    }
}

// What a refusal of the section's name lists as the sections that do hold the program's bytes.
struct ListedCase {
    const char* name;
    std::vector<Part> parts;
    const char* section;
    std::string says;
};

void PrintTo(const ListedCase& c, std::ostream* os) { *os << c.name; }

class Listed : public testing::TestWithParam<ListedCase> {};

TEST_P(Listed, InTheRefusal) {
    for (const bool big : {true, false}) {
        const ElfWords elf = read(build(big, GetParam().parts).bytes, GetParam().section);
        expect_refusal(elf, GetParam().name);
        EXPECT_EQ(elf.problem.reason, GetParam().says) << order_name(big);
    }
}

std::vector<Part> many_sections() {
    std::vector<Part> parts;
    for (int i = 0; i < 12; ++i) parts.push_back({".s" + std::to_string(i), progbits, alloc, "abcd"});
    return parts;
}

const ListedCase listed_cases[] = {
    {"One",
     {{".data", progbits, alloc, "abcd"}},
     ".text",
     "it has no section \".text\"; the one section that holds bytes of the program is \".data\"" + take},
    {"Many", many_sections(), ".text",
     "it has no section \".text\"; the sections that hold bytes of the program are \".s0\", \".s1\", \".s2\", \".s3\", "
     "\".s4\", \".s5\", \".s6\" and 5 more" +
         take_one},
    {"EachNameOnce",
     {{".text", progbits, alloc, ""}, {".data", progbits, alloc, "abcd"}, {".data", progbits, alloc, "efgh"}},
     ".text",
     "its section \".text\" is empty, with no word to split; the one section that holds bytes of the program is "
     "\".data\"" +
         take},
    {"OnlyOfTheProgramsMemory",
     {{".comment", progbits, not_alloc, "GCC"},
      {".bss", nobits, alloc, "", 64},
      {".reginfo", 0x70000006, alloc, "abcd"},
      {".empty", progbits, alloc, ""}},
     ".text",
     "it has no section \".text\", and no section of it holds code or data of the program: make data.hex from the ELF "
     "file that the linker wrote for the program"},
    {"NamesQuoted",
     {{std::string("\x01q\"\\\xe9"), progbits, alloc, "abcd"}, {std::string(50, 'x'), progbits, alloc, "abcd"}},
     "\n",
     "it has no section \"\\x0a\"; the sections that hold bytes of the program are \"\\x01q\\\"\\\\\\xe9\" and \"" +
         std::string(40, 'x') + "...\"" + take_one},
};

INSTANTIATE_TEST_SUITE_P(Elf, Listed, testing::ValuesIn(listed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Every file cut short, and bytes changed everywhere --------------------------------------

struct Whole {
    std::string name;
    std::string bytes;
};

std::vector<Whole> whole_files() {
    std::vector<Whole> files;
    for (const char* name :
         {"table-mips.elf", "table-mipsel.elf", "table-rv32.elf", "table-rv32be.elf", "table-rv64.elf",
          "chars-rv32.elf", "chars-rv32be.elf", "main-rv32.o", "main-rv32-no-text.o"}) {
        files.push_back({name, fixture(name)});
    }
    files.push_back({"built big-endian", program(true).bytes});
    files.push_back({"built little-endian", program(false).bytes});
    return files;
}

// Each file's section header table is at its end, as linkers put it: every shorter file misses
// some of it, or more, and is refused.
TEST(Elf, CutShortAtEveryLengthIsRefused) {
    for (const Whole& file : whole_files()) {
        ASSERT_FALSE(file.bytes.empty()) << file.name;
        for (std::size_t length = 0; length < file.bytes.size(); ++length) {
            for (const char* section : {".text", ".data"}) {
                expect_refusal(read(file.bytes.substr(0, length), section),
                               file.name + " cut at " + std::to_string(length) + ", " + section);
            }
        }
    }
}

// Each byte of each file set to a few values: read, or refused with why, never read past the end
// (the sanitize preset's build catches that) and never more words than the file has bytes for.
TEST(Elf, EveryByteChangedIsReadOrRefused) {
    for (const Whole& file : whole_files()) {
        std::string bytes = file.bytes;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const char kept = bytes[at];
            for (const unsigned value : {0x00u, 0xffu, 0x80u, 0x7fu, static_cast<unsigned char>(kept) ^ 1u}) {
                bytes[at] = static_cast<char>(value);
                const ElfWords elf = read(bytes, ".text");
                const std::string what = file.name + " with byte " + std::to_string(at) + " " + std::to_string(value);
                if (elf.problem) {
                    expect_refusal(elf, what);
                } else {
                    EXPECT_FALSE(elf.words.empty()) << what;
                    EXPECT_LE(elf.words.size(), bytes.size() / 4 + 1) << what;
                }
            }
            bytes[at] = kept;
        }
    }
}

// ----- is_elf() --------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    std::string bytes;
    bool elf;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class Starts : public testing::TestWithParam<StartCase> {};

TEST_P(Starts, AsAnElfFileOrNot) {
    const std::unique_ptr<char[]> copy(new char[GetParam().bytes.size()]);
    std::memcpy(copy.get(), GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_EQ(is_elf(copy.get(), GetParam().bytes.size()), GetParam().elf);
}

const StartCase start_cases[] = {
    {"Nothing", "", false},
    {"OneByte", "\x7f", false},
    {"ThreeBytes",
     "\x7f"
     "EL",
     false},
    {"TheFourBytes",
     "\x7f"
     "ELF",
     true},
    {"AHeader",
     std::string("\x7f"
                 "ELF\x01\x02\x01\0\0\0",
                 10),
     true},
    {"LowerCase",
     "\x7f"
     "elf",
     false},
    {"WithoutItsFirstByte", "ELF\x01", false},
    {"AWordImage", "v2.0 raw\n3c081001\n", false},
    {"VerilogHex", "@00000000\n3c081001\n", false},
};

INSTANTIATE_TEST_SUITE_P(Elf, Starts, testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Elf, NoBytesAreNoElfFile) {
    EXPECT_FALSE(is_elf(nullptr, 0));
    expect_refusal(read_elf(nullptr, 0, ".text"), "no bytes");
    // Where the bytes go on past the size given, only the size counts.
    EXPECT_FALSE(
        is_elf("\x7f"
               "ELF",
               3));
}

// Every fixture that the tests read is in the folder: none is left out without a failure.
TEST(Elf, EveryFixtureIsThere) {
    for (const SectionCase& c : section_cases) {
        EXPECT_FALSE(fixture(c.file).empty()) << c.file;
        EXPECT_FALSE(words_file(c.words).empty()) << c.words;
    }
}

}  // namespace
