// The component release that the relay lists, how its reply is read, the download address, the
// install progress event and the component status replies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "jimeng/error.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

struct LatestComponent {
    std::string version;
    std::string sha256;
    std::uint64_t size = 0;  // 0: not given
    std::optional<std::string> notes;
    std::optional<std::string> published_at;
    std::optional<std::string> url;  // absolute, or relative to the relay's base address
    std::optional<std::string> expires_at;
    bool operator==(const LatestComponent&) const = default;
};

// The payload of "jimeng://cli-progress"; an absent version or error is sent as null.
struct CliProgressPayload {
    std::string phase;  // "downloading", "verifying", "installing", "completed" or "failed"
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    std::optional<std::string> version;
    std::optional<std::string> error;
};

struct JimengLatestSummary {
    std::string version;
    std::optional<std::string> notes;
    std::uint64_t size = 0;
};

// The reply of the component status and install commands.
struct JimengCliStatus {
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
    std::optional<JimengLatestSummary> latest;  // written as null when absent
    bool update_available = false;
};

// clang-format off
constexpr auto json_record(json::For<LatestComponent>) {
    using R = LatestComponent;
    return json::record<R>("LatestComponent",
        json::field("version", &R::version),
        json::field("sha256", &R::sha256),
        json::field_or_default("size", &R::size),
        json::field_or_default("notes", &R::notes),
        json::field_or_default("publishedAt", &R::published_at),
        json::field_or_default("url", &R::url),
        json::field_or_default("expiresAt", &R::expires_at));
}

constexpr auto json_record(json::For<CliProgressPayload>) {
    using R = CliProgressPayload;
    return json::record<R>("CliProgressPayload",
        json::field("phase", &R::phase),
        json::field("downloaded", &R::downloaded),
        json::field("total", &R::total),
        json::field("version", &R::version),
        json::field("error", &R::error));
}

constexpr auto json_record(json::For<JimengLatestSummary>) {
    using R = JimengLatestSummary;
    return json::record<R>("JimengLatestSummary",
        json::field("version", &R::version),
        json::field("notes", &R::notes).omit_when_absent(),
        json::field("size", &R::size));
}

constexpr auto json_record(json::For<JimengCliStatus>) {
    using R = JimengCliStatus;
    return json::record<R>("JimengCliStatus",
        json::field("installed", &R::installed),
        json::field("version", &R::version).omit_when_absent(),
        json::field("path", &R::path).omit_when_absent(),
        json::field("latest", &R::latest),
        json::field("updateAvailable", &R::update_available));
}
// clang-format on

// Nothing for a 2xx status; 401 is a lost sign-in; anything else is kind "other" with the status.
std::expected<void, JimengError> map_manifest_http_status(std::uint16_t status, std::string_view body);
// The listed release, or nothing when the relay lists none (code -1 failures otherwise).
std::expected<std::optional<LatestComponent>, JimengError> parse_latest_manifest(const json::Value& reply);
// An absolute "http://" or "https://" address as it is, else the base (trailing "/" removed) + address.
std::string resolve_download_url(std::string_view base_url, std::string_view url);
// Emits "jimeng://cli-progress" to every web view; a failed emission is ignored.
void emit_cli_progress(const fw::AppHandle& app, std::string phase, std::uint64_t downloaded, std::uint64_t total,
                       std::optional<std::string> version, std::optional<std::string> error);

JimengLatestSummary summarize_latest(const LatestComponent& latest);
std::string serialize_jimeng_latest_summary(const JimengLatestSummary& summary);
std::string serialize_jimeng_cli_status(const JimengCliStatus& status);
inline std::string to_json_text(const JimengCliStatus& status) {
    return serialize_jimeng_cli_status(status);
}

}  // namespace jimeng
