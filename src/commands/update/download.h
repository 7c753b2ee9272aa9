// The installer download: reuses an installer already in the update cache, resumes a part file with a
// range request, streams the body into it chunk by chunk (telling the front end after each), stops when
// cancelled, and moves the finished file into place. The checksum is only recorded, not checked here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/update/download_state.h"
#include "core/http_client.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::update {

inline constexpr int kDownloadMaxRedirects = 5;
// An error reply only words the failure; more of it is not read.
inline constexpr std::uint64_t kMaxErrorBodyBytes = 1u << 20;

struct DownloadSettings {
    // A request that moves no byte for this long is given up (the part file is kept to resume). A slow
    // but moving download of a large installer takes as long as it takes.
    std::chrono::milliseconds stall_limit = std::chrono::seconds(60);
    // Redirects lead to https addresses only (another host is fine); tests let loopback http through.
    http::RedirectScope redirects = http::RedirectScope::HttpsOnly;
};

// The installer's full path. One download runs at a time: a second call while one runs fails with
// "a download is already running". A download counts as complete only when the part file holds exactly
// the announced number of bytes.
Result<std::string> download_update(const fw::AppHandle& app, DownloadSlot& slot, const std::string& url,
                                    const std::string& version, const std::string& expected_sha256,
                                    const std::optional<std::string>& download_token,
                                    const DownloadSettings& settings = {});

}  // namespace commands::update
