// Version-4 UUIDs in their hyphenated lower-case text (36 characters).
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The UUID made from 16 random bytes: version nibble 4, variant bits 10, the rest as given. Callers draw
// the bytes from the cryptographic random source they already use.
std::string format_uuid_v4(std::span<const std::uint8_t, 16> random);
