// UUIDs as text: drawing a version-4 one and reading any of the usual forms. Both write the hyphenated
// lower-case form (36 characters).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The UUID made from 16 random bytes: version nibble 4, variant bits 10, the rest as given. Callers draw
// the bytes from the cryptographic random source they already use.
std::string format_uuid_v4(std::span<const std::uint8_t, 16> random);

// Reads a UUID written as 32 hexadecimal digits, in the hyphenated 8-4-4-4-12 form, in that form within
// braces, or in that form after the prefix "urn:uuid:" (lower case only); digits in either case. Gives
// its hyphenated lower-case form, or nothing when the text is none of these.
std::optional<std::string> parse_uuid(std::string_view text);
