/*
 * Builds the single line that tells of a Problem. message() joins tool, file, line and
 * told_reason(), and escapes the joined text as a whole, so that file names are covered too. What
 * quote() returns is printable ASCII already, so one_line() leaves it unchanged.
 */
#include "common/problem.h"

#include "common/images.h"

namespace io {

namespace {

// `text` with each control character (a line feed in a folder's name, say) written as \xHH, so
// that a message stays one line.
std::string one_line(std::string text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, unlike in quote(), so a UTF-8 name stays readable.
        if (byte >= 0x20 && byte != 0x7f) {
            line += c;
            continue;
        }
        line += "\\x";
        line += hex_digits[byte >> 4];
        line += hex_digits[byte & 0xF];
    }
    return line;
}

}  // namespace

std::string message(const char* tool, const Problem& problem) {
    std::string text = std::string(tool) + ": ";
    if (problem.file.empty()) return one_line(text + told_reason(problem));
    text += problem.file;
    if (problem.line != 0) text += ":" + std::to_string(problem.line);
    return one_line(text + ": " + told_reason(problem));
}

std::string quote(const char* bytes, std::size_t length, std::size_t shown) {
    std::string text = "\"";
    // `length` may exceed what `bytes` holds, as Shown counts characters it did not keep: nothing
    // past `shown` may be read.
    for (std::size_t i = 0; i < length && i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7f) {
            text += "\\x";
            text += hex_digits[byte >> 4];
            text += hex_digits[byte & 0xF];
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text + (length > shown ? "...\"" : "\"");
}

}  // namespace io
