// Lower-case hexadecimal text of bytes, two digits per byte, and its strict reading.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// Value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int hex_digit_value(char c);

std::string hex_encode(std::span<const std::uint8_t> bytes);

// Reads pairs of digits (0-9, a-f, A-F) from the start; fails with "odd hex length" or
// "invalid hex: invalid digit found in string" and keeps no partial result.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);
