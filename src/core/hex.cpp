/*
 * Converts bytes to hexadecimal text and back: encoding picks a digit for each half-byte, and
 * decoding looks characters up in a 256-entry table built at compile time.
 */
#include "core/hex.h"

#include <array>

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<std::int8_t>(10 + i);
        table['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

}  // namespace

int hex_digit_value(char c) {
    // Plain char may be signed, so without the cast a byte like 0xff could index outside the
    // table.
    return kDigitValues[static_cast<std::uint8_t>(c)];
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::unexpected(std::string("odd hex length"));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    // The even length checked above keeps text[i + 1] in range; empty text yields an empty vector.
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit_value(text[i]);
        int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::unexpected(std::string("invalid hex: invalid digit found in string"));
        // Both values are 0 to 15 here: "a7" gives 10 << 4 | 7 = 167.
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}
