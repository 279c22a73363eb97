// Text that is not in the one-byte encodings the images are written in: UTF-16, as Windows'
// Notepad saves "Unicode", and the byte order mark that some editors put before UTF-8.
#pragma once

#include <cstddef>

namespace io {

inline constexpr char utf16_refusal[] =
    "it is saved as UTF-16 (\"Unicode\"): save it as UTF-8 or ANSI (in Notepad: File, Save As, Encoding)";

// Bytes at the start of a file that tell its encoding: as many as a few characters of a header or
// a word.
inline constexpr std::size_t encoding_bytes = 64;

// Whether `data`, the start of a file, is UTF-16: it starts with a UTF-16 byte order mark and a
// NUL follows among its first bytes, or too little to tell; or, without a mark, every other one
// of its first bytes is NUL, as in text of one-byte characters in UTF-16.
bool looks_utf16(const char* data, std::size_t size);

// Whether `data`, the start of a file, starts with the UTF-8 byte order mark.
bool starts_utf8_mark(const char* data, std::size_t size);

}  // namespace io
