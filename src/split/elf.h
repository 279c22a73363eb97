// A word image that is a program's ELF file itself, as a compiler or a linker writes it: the
// words of one of its sections, each made of four of the section's bytes in the byte order that
// the file's header names, so that every word is the number the processor reads there. The
// section's first address is cell 0.
#pragma once

#include "common/problem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lane_split {

// The section read where the user names none: the program's code.
inline constexpr char default_section[] = ".text";

// Whether `size` bytes at `start` begin as an ELF file does: 0x7f, then "ELF".
bool is_elf(const char* start, std::size_t size);

// The words of one section of an ELF file.
struct ElfWords {
    std::vector<std::uint32_t> words;  // every word of the section, the first at its first address
    io::Problem problem;               // when set, the words must not be used
};

// Reads the section named `section` of the ELF file held whole in `size` bytes at `file`: a
// 32-bit ELF file of either byte order. A section whose size is no multiple of four has its
// last word filled up with zero bytes, as the memory's cells past it hold. A 64-bit file, a
// section that is not there or holds no bytes in the file (such as .bss), and a file cut short
// or whose headers point outside it are refused, with why, as problems of data.hex.
ElfWords read_elf(const char* file, std::size_t size, const char* section);

}  // namespace lane_split
