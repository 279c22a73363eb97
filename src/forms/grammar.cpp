/*
 * Takes in a word of an image one character at a time and judges it only once it has ended.
 * HexWord and RawWord keep going past a bad character, noting it in their flags, and pass each
 * character on to WordFacts, whose low digits serve the messages. A refusal that comes back empty
 * means the word is accepted; its value is to be used only then.
 */
#include "forms/grammar.h"

#include "common/images.h"

#include <algorithm>

namespace forms {

namespace {

// The low bits of `value` that a cell of `cells` holds, in its hex digits.
std::string cell_text(std::uint32_t value, Cells cells) {
    // Fills from the last digit, so 0x1234 in a byte cell gives 34.
    std::string text(static_cast<std::size_t>(cell_digits(cells)), '0');
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit, value >>= 4) *digit = io::hex_digits[value & 0xF];
    return text;
}

}  // namespace

std::string WordFacts::refusal(const io::Shown& shown, bool hex, bool large, char sign, Cells cells) const {
    if (other_blank_) {
        return shown.quoted() + " is not a hex value: Logisim would take its vertical tab or form feed for a blank";
    }
    if (hex && sign != 0) {
        // In a byte cell, -70 wraps to 0xFFFFFF90 and is shown as 90.
        const std::uint32_t read_as = sign == '-' ? 0u - low_ : low_;
        return shown.quoted() + " is not a hex value: Logisim would read it as " + cell_text(read_as, cells);
    }
    if (!hex) return shown.quoted() + " is not a hex value";
    if (large) {
        return shown.quoted() + (cells == Cells::bytes ? " does not fit in a byte" : " does not fit in 32 bits") +
               ": Logisim would keep only " + cell_text(low_, cells);
    }
    return "";
}

void HexWord::add(char c) {
    const unsigned kind = kinds[static_cast<unsigned char>(c)];
    const bool second = read_++ == 1;
    facts_.add(c, kind);
    if (!is_digit(kind)) {
        // Only the x of a leading 0x.
        ok_ = ok_ && second && digits_ == 1 && number_ == 0 && (c == 'x' || c == 'X');
        // Zeroed so that 0x alone, with no digit after it, is not hex.
        digits_ = 0;
        return;
    }
    ++digits_;
    number_ = std::min<std::uint64_t>(number_ * 16 + kind, past_any_number);
}

std::string HexWord::value_refusal(const io::Shown& shown, Cells cells) const {
    return facts_.refusal(shown, is_hex(), number_ > largest_value(cells), 0, cells);
}

void RawWord::add(char c) {
    const unsigned kind = kinds[static_cast<unsigned char>(c)];
    facts_.add(c, kind);
    if (kind == star && !star_) {
        star_ = true;
        // In 3*1F the 3 has been read both as count and as value: the star keeps the count and
        // starts the value over. With no digit before the star, the count is bad.
        count_ok_ = count_ok_ && digits_;
        digits_ = false;
        value_ = 0;
        return;
    }
    if ((c == '+' || c == '-') && !digits_ && !star_ && sign_ == 0) {
        sign_ = c;
        count_ok_ = false;
        return;
    }
    digits_ = true;
    if (is_digit(kind)) {
        value_ = std::min<std::uint64_t>(value_ * 16 + kind, past_any_number);
    } else {
        value_ok_ = false;
    }
    if (!star_) {
        count_ok_ = count_ok_ && kind < 10;
        // Stops at 16777217, so the product stays within 32 bits and an oversized count still
        // shows as too many.
        if (count_ok_) count_ = std::min<std::uint32_t>(count_ * 10 + kind, max_cells + 1);
    }
}

std::string RawWord::refusal(const io::Shown& shown, Cells cells) const {
    if (star_ && !count_ok_) return "bad count in " + shown.quoted() + ": COUNT*VALUE needs a decimal COUNT";
    const bool hex = value_ok_ && digits_;
    // The count's digits are still in facts_, but a value too large for its cell has enough digits
    // of its own to push them out of those shown.
    return facts_.refusal(shown, hex, value_ > largest_value(cells), star_ ? 0 : sign_, cells);
}

std::string not_a_hex_digit(char c) { return io::quote(&c, 1, 1) + " is not a hex digit"; }

std::string not_a_hex_address(const io::Shown& shown) { return shown.quoted() + " is not a hex address"; }

std::string no_colon_after(const io::Shown& address) {
    return "no \":\" after the address " + address.quoted() +
           ": Logisim-evolution would take the words after it for its values";
}

std::string no_blank_after_colon(const io::Shown& address) {
    return "no blank after the \":\" of the address " + address.quoted() +
           ": Logisim-evolution needs one before the first value";
}

std::string address_goes_back(const io::Shown& address) {
    return "address " + address.quoted() +
           " goes back over cells already listed: Logisim-evolution would write over them";
}

}  // namespace forms
