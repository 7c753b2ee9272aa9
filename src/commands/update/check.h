// Whether a newer release exists for a channel: asked of the relay first (which may refuse updates or
// hand out a download token), and of the signed release manifest when the relay cannot answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/update/manifest.h"
#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/client_context.h"

namespace commands::update {

struct UpdateCheckResult {
    bool has_update = false;
    std::string current_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> platform_url;
    std::optional<std::string> platform_sha256;
    std::optional<std::uint64_t> platform_size;
    std::optional<std::string> release_notes_url;
    std::string channel;
    bool update_allowed = true;
    // These two are left out of the reply when absent; the others are written as null.
    std::optional<std::string> update_blocked_reason;
    std::optional<std::string> download_token;

    bool operator==(const UpdateCheckResult&) const = default;
};

std::string to_json_text(const UpdateCheckResult& result);

struct UpdateCheckSettings {
    ManifestFetchSettings manifest;
    // The relay road, device challenge included, gets this long in all before the manifest is asked.
    relay::RelayClientSettings relay = [] {
        relay::RelayClientSettings settings;
        settings.total_timeout = std::chrono::seconds(15);
        return settings;
    }();
};

// The relay's reply read into a result: missing or ill-typed members take their defaults.
UpdateCheckResult read_relay_reply(const json::Value& reply, std::string_view current_version,
                                   std::string_view channel);

Result<UpdateCheckResult> check_for_update(const fw::AppHandle& app, std::string_view channel,
                                           const UpdateCheckSettings& settings = {});

// Body of the asynchronous command `check_update`.
Result<UpdateCheckResult> check_update(const fw::AppHandle& app, const std::string& channel);

// Body of the asynchronous command `check_latest_release_tag`: the version of the latest stable release
// in the signed manifest, without its "v" prefix. Fails with "empty version in manifest" when nothing is
// left.
Result<std::string> check_latest_release_tag(const ManifestFetchSettings& settings = {});

}  // namespace commands::update
