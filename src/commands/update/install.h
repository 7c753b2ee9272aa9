// Closing the update road: the downloaded installer's checksum, and starting it, after which the
// program ends. Both act only on files of the update cache.
#pragma once

#include <string>

#include "commands/update/download_state.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::update {

// True when the file's SHA-256 equals `expected_sha256` (upper-case digits match); on a mismatch the file
// is deleted and the slot emptied. Sends "verifying", then "completed" or "failed".
Result<bool> verify_sha256(const fw::AppHandle& app, DownloadSlot& slot, const std::string& file_path,
                           const std::string& expected_sha256);

// Starts the installer of the current download record (checked again against its checksum) with
// "/S" "/R", in a session of its own so it outlives us, and does not wait for it. The caller then asks
// the application to exit.
Status install_update(const fw::AppHandle& app, DownloadSlot& slot, const std::string& file_path);

}  // namespace commands::update
