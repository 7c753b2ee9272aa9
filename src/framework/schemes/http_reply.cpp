/*
 * Sends a SchemeResponse over an HTTP exchange, either as one reply from memory or as a file
 * copied through a single fixed buffer.
 */
#include "framework/schemes/http_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.h"

namespace fw {
namespace {

constexpr std::size_t kFilePiece = 128 * 1024;

}  // namespace

void send_scheme_response(http::Exchange& exchange, const SchemeResponse& response) {
    http::Headers headers;
    for (const auto& [name, value] : response.headers)
        headers.add(name, value);
    headers.set("Cache-Control", "no-store");
    if (!response.file) {
        (void)exchange.reply(response.status, headers, response.body);
        return;
    }
    // Opened before begin() is given the status, so that a file that cannot be opened can still be
    // answered with 404.
    UniqueFd fd(::open(response.file->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        (void)exchange.reply(404, {{"Content-Type", "text/plain"}}, "");
        return;
    }
    if (!exchange.begin(response.status, headers, response.file->length))
        return;
    if (exchange.request().method == "HEAD") {
        (void)exchange.finish();
        return;
    }
    std::string buffer(kFilePiece, '\0');
    uint64_t at = response.file->offset;
    uint64_t left = response.file->length;
    while (left > 0) {
        // Reads never go past the promised length: 300000 bytes go out as 131072, 131072 and
        // 37856.
        ssize_t got = ::pread(fd.get(), buffer.data(), std::min<uint64_t>(left, buffer.size()), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early; the loop must stop there, or it would spin with `left`
        // unchanged.
        if (got <= 0 || !exchange.write(std::string_view(buffer.data(), static_cast<size_t>(got))))
            break;
        at += static_cast<uint64_t>(got);
        left -= static_cast<uint64_t>(got);
    }
    (void)exchange.finish();
}

}  // namespace fw
