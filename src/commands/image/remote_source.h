// Image sources at http(s) addresses: one GET, bounded in time and size while the bytes arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "commands/image/source_text.h"
#include "core/result.h"

namespace commands::image {

struct RemoteSourceLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(10);
    // The longest stretch without a byte: a server that stops answering does not hold the task for ever.
    std::chrono::milliseconds idle = std::chrono::seconds(60);
    std::uint64_t max_bytes = 536870912;
};

// The body and an extension from the reply's Content-Type, else from the address. Redirects are
// followed over http and https only. Errors: "Failed to download remote image: {}", "Remote image
// request failed with status {code reason}", "Failed to read remote image body: {}".
Result<SourceBytes> download_remote_source(std::string_view url, const RemoteSourceLimits& limits = {});

}  // namespace commands::image
