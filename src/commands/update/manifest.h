// The signed release manifest: where it lies for this brand and a channel, its fetch with the detached
// signature, and its records. A manifest is parsed only after its signature has been accepted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/json/record.h"
#include "core/result.h"
#include "relay/build_settings.h"

namespace commands::update {

// Every request of the updater names itself with this User-Agent.
inline constexpr std::string_view kUpdaterUserAgent = "Tarnis-Vastrel-Updater";
// A manifest or signature longer than this is refused while it arrives.
inline constexpr std::uint64_t kMaxManifestBytes = 1u << 20;
// This program's entry among the manifest's platforms.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct PlatformAsset {
    std::string url;
    std::string sha256;  // as the publisher wrote it; compared when the download is verified
    std::uint64_t size = 0;
};

constexpr auto json_record(json::For<PlatformAsset>) {
    return json::record<PlatformAsset>("PlatformAsset", json::field("url", &PlatformAsset::url),
                                       json::field("sha256", &PlatformAsset::sha256),
                                       json::field("size", &PlatformAsset::size));
}

struct UpdateManifest {
    std::string version;
    std::map<std::string, PlatformAsset> platforms;
    std::optional<std::string> release_date;
    std::optional<std::string> release_notes_url;
    std::optional<std::string> brand;
};

constexpr auto json_record(json::For<UpdateManifest>) {
    return json::record<UpdateManifest>("UpdateManifest", json::field("version", &UpdateManifest::version),
                                        json::field("platforms", &UpdateManifest::platforms),
                                        json::field("release_date", &UpdateManifest::release_date),
                                        json::field("release_notes_url", &UpdateManifest::release_notes_url),
                                        json::field("brand", &UpdateManifest::brand));
}

struct ManifestFetchSettings {
    // The PEM text of the keys a manifest must be signed with.
    std::string trusted_keys = std::string(relay::build::kUpdatePublicKeys);
    // For each of the two requests, from sending it to the end of its body.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(8);
    // Redirects lead to https addresses only; tests let loopback http through.
    http::RedirectScope redirects = http::RedirectScope::HttpsOnly;
};

// UPDATE_MANIFEST_URL as it stands when it is set and not blank (read afresh at every call, so a running
// program can be pointed elsewhere); else the built-in relay origin followed by "/updates".
std::string update_manifest_base_url();

// "{base}/{brand}/latest-{channel}.json"; the channel is used exactly as given.
std::string manifest_url(std::string_view base_url, std::string_view brand, std::string_view channel);

// Downloads the manifest and its signature ("{manifest url}.sig"), checks the signature, parses the
// manifest and refuses one of another brand. Every failure is one text, passed on unchanged by callers.
Result<UpdateManifest> fetch_release_manifest(std::string_view channel, const ManifestFetchSettings& settings = {});

}  // namespace commands::update
