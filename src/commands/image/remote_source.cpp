/*
 * Fetches an image over HTTP into memory in one bounded request and pairs the body with a file
 * extension, turning each kind of failure into its own message.
 */
#include "commands/image/remote_source.h"

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/http_headers.h"
#include "core/http_status.h"

namespace commands::image {

Result<SourceBytes> download_remote_source(std::string_view url, const RemoteSourceLimits& limits) {
    http::Request request = http::Request::get(std::string(url));
    request.follow_redirects = true;
    request.timeouts.connect = limits.connect;
    request.timeouts.idle = limits.idle;
    request.max_body_bytes = limits.max_bytes;
    request.max_error_body_bytes = 0;  // a failed status is reported without its body
    auto response = http::Client().send(request);
    if (!response) {
        const auto& error = response.error();
        // An oversized reply counts as a body failure at whatever stage it was noticed; otherwise
        // the split is whether the reply's head had arrived.
        if (error.after_head() || error.kind == http::ErrorKind::TooLarge)
            return std::unexpected("Failed to read remote image body: " + error.message);
        return std::unexpected("Failed to download remote image: " + error.message);
    }
    if (!response->success())
        return std::unexpected("Remote image request failed with status " + http::status_text(response->status));
    std::string extension;
    // extension_for_mime answers "png" for a type it does not know, so the address is consulted
    // just when the header is missing or holds something other than visible ASCII.
    if (auto type = response->headers.get("Content-Type"); type && http::is_visible_ascii(*type))
        extension = extension_for_mime(*type);
    else
        extension = extension_from_url(url).value_or("png");
    return SourceBytes{std::move(response->body), std::move(extension)};
}

}  // namespace commands::image
