// The installer download: reuses an installer already in the update cache, resumes a part file with a
// range request, streams the body into it chunk by chunk (telling the front end after each), stops when
// cancelled, and moves the finished file into place. The checksum is only recorded, not checked here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/update/download_state.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::update {

inline constexpr int kDownloadMaxRedirects = 5;
inline constexpr std::chrono::seconds kDownloadTotalLimit{3600};
// An error reply only words the failure; more of it is not read.
inline constexpr std::uint64_t kMaxErrorBodyBytes = 1u << 20;

// The installer's full path. One download runs at a time: a second call while one runs fails with
// "a download is already running".
Result<std::string> download_update(const fw::AppHandle& app, DownloadSlot& slot, const std::string& url,
                                    const std::string& version, const std::string& expected_sha256,
                                    const std::optional<std::string>& download_token);

}  // namespace commands::update
