// Writing a whole buffer to an open descriptor: interrupted writes are repeated, short ones continued.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"

// The system's error text on failure; a write that takes no bytes fails with "failed to write whole buffer".
Status write_all(int fd, std::span<const std::uint8_t> bytes);
inline Status write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
