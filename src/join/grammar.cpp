/*
 * Judges words of an image one character at a time, keeping only numbers and flags, and words the
 * refusals for those that do not fit. Each add() must see the characters in order, since a prefix
 * or a star counts by its place.
 */
#include "join/grammar.h"

#include <algorithm>

namespace lane_join {

void HexWord::add(char c) {
    const unsigned kind = kinds[static_cast<unsigned char>(c)];
    const bool second = read_++ == 1;
    if (!is_digit(kind)) {
        // Only the x of a leading 0x.
        ok_ = ok_ && second && digits_ == 1 && number_ == 0 && (c == 'x' || c == 'X');
        // The count starts afresh after the prefix, so the 0 of "0x1f" is not one of its digits.
        digits_ = 0;
        return;
    }
    ++digits_;
    // Widened to 64 bits so that the product cannot wrap before the cap.
    number_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{number_} * 16 + kind, max_cells));
}

void RawWord::add(char c) {
    const unsigned kind = kinds[static_cast<unsigned char>(c)];
    if (kind == star && !star_) {
        star_ = true;
        count_ok_ = count_ok_ && digits_;
        digits_ = false;
        value_ = 0;
        return;
    }
    // Until a star comes, digits are taken both as a hex value and as a decimal count: "12*ff"
    // leaves count 12, value 0xff.
    digits_ = true;
    if (is_digit(kind)) {
        // Stays at 0x100 once past a byte, however many digits follow.
        value_ = std::min(value_ * 16 + kind, 0x100u);
    } else {
        value_ok_ = false;
    }
    if (!star_) {
        count_ok_ = count_ok_ && kind < 10;
        if (count_ok_) count_ = std::min<std::uint32_t>(count_ * 10 + kind, max_cells + 1);
    }
}

std::string RawWord::refusal(const io::Shown& shown) const {
    // Only a star makes the count matter: "ff" alone is a good value.
    if (star_ && !count_ok_) return "bad count in " + shown.quoted() + ": COUNT*VALUE needs a decimal COUNT";
    if (!value_ok_ || !digits_) return shown.quoted() + " is not a hex value";
    if (value_ > 0xFF) return shown.quoted() + " does not fit in a byte";
    return "";
}

std::string words_value_refusal(const HexWord& word, const io::Shown& shown) {
    if (!word.is_hex()) return shown.quoted() + " is not a hex value";
    if (word.number() > 0xFF) return shown.quoted() + " does not fit in a byte";
    return "";
}

std::string not_a_hex_digit(char c) { return io::quote(&c, 1, 1) + " is not a hex digit"; }

std::string not_a_hex_address(const io::Shown& shown) { return shown.quoted() + " is not a hex address"; }

std::string no_colon_after(const io::Shown& address) { return "no \":\" after the address " + address.quoted(); }

std::string address_goes_back(const io::Shown& address) {
    return "address " + address.quoted() + " goes back over cells already listed";
}

}  // namespace lane_join
