/*
 * Writes until the span is empty, dropping from its front what each call accepted; an empty span
 * succeeds without a call.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/os_error.h"

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error_text(errno));
        // Without this, a write that takes nothing would repeat forever.
        if (n == 0)
            return std::unexpected(std::string("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}
