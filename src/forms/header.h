// The header line of a text image: "v2.0" or "v3.0", then tags that say how the cells are
// written.
#pragma once

#include "common/shown.h"

#include <string>

namespace forms {

inline constexpr char no_header[] =
    "the first line must be a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format, not binary or ASCII";

inline constexpr char utf8_mark[] =
    "the file starts with a UTF-8 byte order mark, which Logisim does not take for part of a header: save it "
    "as UTF-8 without a byte order mark, or as ANSI";
inline constexpr char header_too_long[] =
    "the first line is too long for a header: save the memory in a \"v3.0 hex\" or \"v2.0 raw\" format";

// How the values after the header are written, and whether their lines start with addresses.
enum class Body { raw, words, bytes };
enum class Style { plain, addressed, undecided };
// The order of a word's bytes in a bytes form, where the header names one.
enum class Order { none, big_endian, little_endian };

// Whether `word` is a version that starts a header. The version does not choose the form.
bool is_version(const io::Shown& word);

// The tags of a header after its version: each at most once, in any order and letter case.
class Header {
public:
    // Takes the next word; the reason when it is no tag, or repeats or contradicts one.
    std::string take(const io::Shown& word);

    // What the header lacks, if anything.
    std::string missing() const;

    // The byte order changes nothing for byte-wide cells, and the version nothing at all.
    Body body() const;

    // Undecided for a hex header without a style, until the values show it.
    Style style() const;

    Order order() const;

private:
    enum Group { radix, size, style_group, order_group, groups };
    struct Tag {
        const char* name;
        Group group;
    };
    static const Tag tags[];

    bool is(Group group, const char* name) const;

    const Tag* chosen_[groups] = {};
};

}  // namespace forms
