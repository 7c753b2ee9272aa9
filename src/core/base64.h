// Base64 of the standard alphabet ('+', '/') with '=' padding, and unpadded base64url ('-', '_'), both
// read strictly: padding must be exactly as the form has it, and the unused bits of the last symbol must
// be zero, so every byte string has exactly one accepted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Errors: "Invalid symbol {byte}, offset {index}.", "Invalid input length.", "Invalid padding",
// "Invalid last symbol {byte}, offset {index}.".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Whether base64_decode would accept the text, with its error when it would not; nothing is decoded.
Status base64_check(std::string_view text);

// The bytes of a text that passed base64_check, handed to `sink` about `piece_bytes` at a time (whole groups
// of three), so that a large text is never decoded into one buffer. A text not checked first is read as if
// its symbols were right. The sink's failure ends the reading and is the result.
Status base64_decode_pieces(std::string_view text, std::size_t piece_bytes,
                            const std::function<Status(std::span<const std::uint8_t>)>& sink);

// The same, with '-' read as '+' and '_' as '/': peers that issue URL-safe texts are understood,
// while padding stays required.
Result<std::vector<std::uint8_t>> base64_decode_url_tolerant(std::string_view text);

// Base64url without padding ('-' and '_' in place of '+' and '/'), as compact web tokens carry it.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
inline std::string base64url_encode(std::string_view bytes) {
    return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Reads unpadded base64url strictly: '=', '+', '/' and white space are invalid symbols. Errors as
// base64_decode, without the padding one.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);
