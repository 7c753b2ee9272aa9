#include "core/base64.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using SymbolTable = std::array<std::int8_t, 256>;

// Value of each byte as a symbol of the alphabet, or -1.
constexpr SymbolTable symbol_values(const char (&alphabet)[65]) {
    SymbolTable table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr SymbolTable kStandardValues = symbol_values(kStandardAlphabet);
constexpr SymbolTable kUrlValues = symbol_values(kUrlAlphabet);

std::string invalid_symbol(std::string_view text, size_t index) {
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<std::uint8_t>(text[index]), index);
}

std::string encode(std::span<const std::uint8_t> bytes, const char (&alphabet)[65], bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        if (rest == 2)
            out += alphabet[group >> 6 & 63];
        if (pad)
            out.append(3 - rest, '=');
    }
    return out;
}

// The length and last symbol of `data` (all symbols of the table, no padding): a final partial group has
// two or three symbols, and the bits of its last symbol that carry no data must be zero.
Status check_final_group(std::string_view data, const SymbolTable& values) {
    if (data.size() % 4 == 1)
        return std::unexpected(std::string("Invalid input length."));
    if (data.size() % 4 != 0) {
        size_t last = data.size() - 1;
        int unused_mask = data.size() % 4 == 2 ? 0x0f : 0x03;
        if (values[static_cast<std::uint8_t>(data[last])] & unused_mask) {
            return std::unexpected(
                fmt::format("Invalid last symbol {}, offset {}.", static_cast<std::uint8_t>(data[last]), last));
        }
    }
    return {};
}

// Appends the bytes of `data`, symbols of the table whose final group (if any) was checked.
void append_decoded(std::string_view data, const SymbolTable& values, std::vector<std::uint8_t>& out) {
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (char symbol : data) {
        accumulator = accumulator << 6 | static_cast<std::uint32_t>(values[static_cast<std::uint8_t>(symbol)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
}

// Decodes `data` (all symbols of the table, no padding) once its length and last symbol are checked.
Result<std::vector<std::uint8_t>> decode_symbols(std::string_view data, const SymbolTable& values) {
    TRY(check_final_group(data, values));
    std::vector<std::uint8_t> out;
    out.reserve(data.size() / 4 * 3 + 2);
    append_decoded(data, values, out);
    return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kStandardAlphabet, true);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    return encode(bytes, kUrlAlphabet, false);
}

namespace {

// The checks of standard padded base64 in the order its errors are given; the number of symbols before
// the padding when the text passes.
Result<size_t> checked_symbols(std::string_view text) {
    size_t data_len = text.find('=');
    if (data_len == std::string_view::npos)
        data_len = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        bool valid = i < data_len ? kStandardValues[static_cast<std::uint8_t>(text[i])] >= 0 : text[i] == '=';
        if (!valid)
            return std::unexpected(invalid_symbol(text, i));
    }
    if (data_len % 4 == 1)
        return std::unexpected(std::string("Invalid input length."));
    size_t padding = text.size() - data_len;
    if (padding != (4 - data_len % 4) % 4)
        return std::unexpected(std::string("Invalid padding"));
    TRY(check_final_group(text.substr(0, data_len), kStandardValues));
    return data_len;
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    size_t data_len = TRY(checked_symbols(text));
    return decode_symbols(text.substr(0, data_len), kStandardValues);
}

Status base64_check(std::string_view text) {
    TRY(checked_symbols(text));
    return {};
}

Status base64_decode_pieces(std::string_view text, std::size_t piece_bytes,
                            const std::function<Status(std::span<const std::uint8_t>)>& sink) {
    std::string_view data = text.substr(0, text.find('='));
    // Whole groups of four symbols a piece, so that each piece decodes on its own.
    const size_t symbols_per_piece = std::max<size_t>(piece_bytes / 3, 1) * 4;
    std::vector<std::uint8_t> piece;
    piece.reserve(symbols_per_piece / 4 * 3);
    for (size_t at = 0; at < data.size(); at += symbols_per_piece) {
        piece.clear();
        append_decoded(data.substr(at, symbols_per_piece), kStandardValues, piece);
        TRY(sink(piece));
    }
    return {};
}

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (kUrlValues[static_cast<std::uint8_t>(text[i])] < 0)
            return std::unexpected(invalid_symbol(text, i));
    }
    return decode_symbols(text, kUrlValues);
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
