#include "common/encoding.h"

#include <algorithm>

namespace io {
namespace {

bool starts_with(const char* data, std::size_t size, const char* mark, std::size_t length) {
    return size >= length && std::equal(mark, mark + length, data);
}

// Whether the bytes at `parity` (0 or 1) of every pair are NUL and the others are characters of
// text: a binary image may have a NUL in every other byte too, but hardly text between them.
bool nul_every_other(const char* data, std::size_t size, std::size_t parity) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const bool text = (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r';
        if (i % 2 == parity ? c != 0 : !text) return false;
    }
    return true;
}

}  // namespace

// A byte order mark counts only where a NUL follows it among the first bytes, as one does in
// UTF-16 of any text that holds a character of ASCII, or too little follows it to tell: bytes
// FF FE before one-byte text are no mark but bytes of a header that is wrong, and said so.
bool looks_utf16(const char* data, std::size_t size) {
    const std::size_t head = std::min(size, encoding_bytes);
    if (starts_with(data, size, "\xff\xfe", 2) || starts_with(data, size, "\xfe\xff", 2)) {
        return head < 6 || std::find(data + 2, data + head, '\0') != data + head;
    }
    const std::size_t pairs = head / 2 * 2;
    return pairs >= 4 && (nul_every_other(data, pairs, 1) || nul_every_other(data, pairs, 0));
}

bool starts_utf8_mark(const char* data, std::size_t size) { return starts_with(data, size, "\xef\xbb\xbf", 3); }

}  // namespace io
