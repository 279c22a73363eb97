/*
 * Sorts the words of a header line into the form of the values after it. take() puts each tag in
 * its group's slot of chosen_, and body(), style() and order() read the slots back. An empty slot
 * reads as a default, so missing() is to be asked once the last word is taken, before body() is
 * relied on.
 */
#include "forms/header.h"

#include <cstring>

namespace forms {
namespace {

// Whether `word` is `text`; letters of either case match a lower-case `text` when `any_case`.
bool word_is(const io::Shown& word, const char* text, bool any_case) {
    if (word.length() != std::strlen(text)) return false;
    for (std::size_t i = 0; i < word.length(); ++i) {
        const char c = word.text()[i];
        const char lower = any_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != text[i]) return false;
    }
    return true;
}

}  // namespace

bool is_version(const io::Shown& word) { return word_is(word, "v2.0", false) || word_is(word, "v3.0", false); }

// Tags of one group exclude each other; is() finds them by these exact names.
const Header::Tag Header::tags[] = {{"hex", radix},
                                    {"raw", radix},
                                    {"words", size},
                                    {"bytes", size},
                                    {"plain", style_group},
                                    {"addressed", style_group},
                                    {"big-endian", order_group},
                                    {"little-endian", order_group}};

std::string Header::take(const io::Shown& word) {
    for (const Tag& tag : tags) {
        if (!word_is(word, tag.name, true)) continue;
        const Tag*& chosen = chosen_[tag.group];
        // The slot points into the table, so the same row means a repeat and another row of the
        // group a conflict, as with hex after raw.
        if (chosen == &tag) return "header word " + word.quoted() + " given twice";
        if (chosen != nullptr)
            return std::string("header words \"") + chosen->name + "\" and \"" + tag.name + "\" conflict";
        chosen = &tag;
        return "";
    }
    return "unknown header word " + word.quoted();
}

std::string Header::missing() const {
    if (chosen_[radix] == nullptr) return "the header needs \"hex\" or \"raw\"";
    if (body() != Body::raw && chosen_[size] == nullptr) return "a \"hex\" header needs \"words\" or \"bytes\"";
    return "";
}

Body Header::body() const {
    // Raw is tested first: a size tag beside it is accepted and has no effect.
    if (is(radix, "raw")) return Body::raw;
    return is(size, "bytes") ? Body::bytes : Body::words;
}

Style Header::style() const {
    // Raw is plain even when tagged addressed.
    if (body() == Body::raw || is(style_group, "plain")) return Style::plain;
    return is(style_group, "addressed") ? Style::addressed : Style::undecided;
}

Order Header::order() const {
    if (is(order_group, "big-endian")) return Order::big_endian;
    return is(order_group, "little-endian") ? Order::little_endian : Order::none;
}

bool Header::is(Group group, const char* name) const {
    return chosen_[group] != nullptr && std::strcmp(chosen_[group]->name, name) == 0;
}

}  // namespace forms
