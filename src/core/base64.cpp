#include "core/base64.h"

#include <fmt/format.h>

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte as a symbol of the standard alphabet, or -1.
constexpr std::array<std::int8_t, 256> kSymbolValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

std::string invalid_symbol(std::string_view text, size_t index) {
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<std::uint8_t>(text[index]), index);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    size_t data_len = text.find('=');
    if (data_len == std::string_view::npos)
        data_len = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        bool valid = i < data_len ? kSymbolValues[static_cast<std::uint8_t>(text[i])] >= 0 : text[i] == '=';
        if (!valid)
            return std::unexpected(invalid_symbol(text, i));
    }
    if (data_len % 4 == 1)
        return std::unexpected(std::string("Invalid input length."));
    size_t padding = text.size() - data_len;
    if (padding != (4 - data_len % 4) % 4)
        return std::unexpected(std::string("Invalid padding"));

    // The bits of a final partial group's last symbol that carry no data must be zero.
    if (data_len % 4 != 0) {
        size_t last = data_len - 1;
        int unused_mask = data_len % 4 == 2 ? 0x0f : 0x03;
        if (kSymbolValues[static_cast<std::uint8_t>(text[last])] & unused_mask) {
            return std::unexpected(
                fmt::format("Invalid last symbol {}, offset {}.", static_cast<std::uint8_t>(text[last]), last));
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(data_len / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < data_len; ++i) {
        accumulator = accumulator << 6 | static_cast<std::uint32_t>(kSymbolValues[static_cast<std::uint8_t>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode_url_tolerant(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        if (c == '_')
            c = '/';
    }
    return base64_decode(standard);
}
