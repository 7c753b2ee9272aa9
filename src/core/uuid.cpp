/*
 * Converts between UUID text and 16 bytes, with every result written by format_uuid. parse_uuid
 * picks the accepted form by length, braces or prefix and leaves the digits to read_digits, so
 * differently written forms of one UUID end as the same text.
 */
#include "core/uuid.h"

#include <array>

#include "core/hex.h"

namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

std::string format_uuid(const UuidBytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before these bytes, which gives groups of 4, 2, 2, 2 and 6 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// 32 digits, with hyphens exactly where the hyphenated form has them when `hyphenated`.
std::optional<UuidBytes> read_digits(std::string_view text, bool hyphenated) {
    if (text.size() != (hyphenated ? 36u : 32u))
        return std::nullopt;
    // Must start as zeros, because the digits are ORed in.
    UuidBytes bytes{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int value = hex_digit_value(text[i]);
        if (value < 0)
            return std::nullopt;
        // An even digit fills the high half of its byte and an odd one the low half: "a7" gives
        // 0xa0, then 0xa7.
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 ? value : value << 4));
        ++digit;
    }
    return bytes;
}

}  // namespace

std::string format_uuid_v4(std::span<const std::uint8_t, 16> random) {
    UuidBytes bytes;
    std::copy(random.begin(), random.end(), bytes.begin());
    // The high half becomes 4, so 0xff turns into 0x4f; in byte 8 only the top two bits change, so
    // 0xff turns into 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return format_uuid(bytes);
}

std::optional<std::string> parse_uuid(std::string_view text) {
    constexpr std::string_view kUrnPrefix = "urn:uuid:";
    std::optional<UuidBytes> bytes;
    if (text.size() == 32) {
        bytes = read_digits(text, false);
    } else if (text.size() == 36) {
        bytes = read_digits(text, true);
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        bytes = read_digits(text.substr(1, 36), true);
    } else if (text.starts_with(kUrnPrefix)) {
        // read_digits checks the length of the remainder, so a prefix with too few or too many
        // digits gives nothing.
        bytes = read_digits(text.substr(kUrnPrefix.size()), true);
    }
    if (!bytes)
        return std::nullopt;
    return format_uuid(*bytes);
}
