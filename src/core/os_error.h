// The text of an operating-system error as replies show it: the system's message, then the code.
#pragma once

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <system_error>

inline std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::strerror(code), code);
}
inline std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}
