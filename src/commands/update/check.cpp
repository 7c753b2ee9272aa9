/*
 * Answers whether a newer release exists by trying two sources in turn and filling the same kind
 * of result from either. The relay gets a signed request, and its JSON reply is read leniently, so
 * a missing or ill-typed member is no failure. Only an error on that road, such as a failed
 * request or a reply that is not JSON, leads on to the manifest. A refusal by the relay is a
 * complete answer and ends the check. The lookup of the latest tag skips the relay and reads the
 * manifest's stable channel.
 */
#include "commands/update/check.h"

#include <limits>

#include "commands/update/log_target.h"
#include "commands/update/versions.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log.h"
#include "relay/brand.h"
#include "relay/channel_signed.h"

namespace commands::update {
namespace {

// Used when the relay refuses without a usable text; a block_reason that is not a string counts as
// absent too.
constexpr std::string_view kDefaultBlockReason = "更新功能暂不可用";

// A missing member, a null and a number all come back as nothing, but an empty string comes back
// as a present, empty text.
std::optional<std::string> text_member(const json::Value& reply, std::string_view key) {
    if (!reply.is_object())
        return std::nullopt;
    auto member = reply.find(key);
    if (member == reply.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

// Any JSON number as a byte count: the fraction dropped, negatives 0, values past the range the largest.
std::optional<std::uint64_t> count_member(const json::Value& reply, std::string_view key) {
    if (!reply.is_object())
        return std::nullopt;
    auto member = reply.find(key);
    if (member == reply.end() || !member->is_number())
        return std::nullopt;
    double value = member->get<double>();
    // Stops negatives before the cast below, which is undefined for a value like -3. A value of
    // 12.9 passes and becomes 12.
    if (!(value > 0))
        return 0;
    // The bound is 2^64, one more than the type can hold, and casting from there up is undefined.
    // So 1e20 gives 18446744073709551615.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Only a JSON false refuses; "false" or 0 do not.
bool update_allowed(const json::Value& reply) {
    // A reply that is no object, such as [], refuses nothing and is read on as if it had no
    // members.
    if (!reply.is_object())
        return true;
    auto member = reply.find("update_allowed");
    return member == reply.end() || !member->is_boolean() || member->get<bool>();
}

Result<UpdateCheckResult> check_with_relay(const fw::AppHandle& app, std::string_view channel,
                                           std::string_view current_version, const UpdateCheckSettings& settings) {
    // An error from any TRY here goes up to check_for_update, which takes it as the signal to ask
    // the manifest.
    auto context = TRY(relay::load_relay_context(app, settings.relay));
    json::Value body = {
        {"channel", channel},
        {"current_version", current_version},
        {"brand", relay::resolve_brand_id()},
    };
    auto response = TRY(relay::post_signed_relay_json(context, "/api/relay/updates/check", body, "check_update"));
    auto reply = TRY(map_error(json::parse(response.text()), prefix("parse check_update response: ")));
    return read_relay_reply(reply, current_version, channel);
}

Result<UpdateCheckResult> check_with_manifest(std::string_view channel, std::string_view current_version,
                                              const UpdateCheckSettings& settings) {
    auto manifest = TRY(fetch_release_manifest(channel, settings.manifest));
    UpdateCheckResult result;
    // This rests on the versions alone. Without a manifest entry for kPlatformKey it can be true
    // while address, checksum and size are absent, so platform_url tells whether there is
    // something to download.
    result.has_update = version_less_than(current_version, manifest.version);
    result.current_version = current_version;
    result.latest_version = manifest.version;
    if (auto entry = manifest.platforms.find(std::string(kPlatformKey)); entry != manifest.platforms.end()) {
        result.platform_url = entry->second.url;
        result.platform_sha256 = entry->second.sha256;
        result.platform_size = entry->second.size;
    }
    result.release_notes_url = manifest.release_notes_url;
    // update_allowed keeps its default of true, and block reason and token stay absent, since only
    // the relay's reply supplies them.
    result.channel = channel;
    return result;
}

void write_optional_text(std::string& out, const std::optional<std::string>& value) {
    if (value)
        json::write_string(out, *value);
    else
        out += "null";
}

}  // namespace

std::string to_json_text(const UpdateCheckResult& result) {
    // Each later member brings its own leading comma, so the two optional ones at the end can be
    // left out without a stray comma.
    std::string out = "{\"hasUpdate\":";
    out += result.has_update ? "true" : "false";
    out += ",\"currentVersion\":";
    json::write_string(out, result.current_version);
    out += ",\"latestVersion\":";
    write_optional_text(out, result.latest_version);
    out += ",\"platformUrl\":";
    write_optional_text(out, result.platform_url);
    out += ",\"platformSha256\":";
    write_optional_text(out, result.platform_sha256);
    out += ",\"platformSize\":";
    out += result.platform_size ? std::to_string(*result.platform_size) : "null";
    out += ",\"releaseNotesUrl\":";
    write_optional_text(out, result.release_notes_url);
    out += ",\"channel\":";
    json::write_string(out, result.channel);
    out += ",\"updateAllowed\":";
    out += result.update_allowed ? "true" : "false";
    if (result.update_blocked_reason) {
        out += ",\"updateBlockedReason\":";
        json::write_string(out, *result.update_blocked_reason);
    }
    if (result.download_token) {
        out += ",\"downloadToken\":";
        json::write_string(out, *result.download_token);
    }
    out += '}';
    return out;
}

UpdateCheckResult read_relay_reply(const json::Value& reply, std::string_view current_version,
                                   std::string_view channel) {
    UpdateCheckResult result;
    result.current_version = current_version;
    result.channel = channel;
    // Tested first and returned at once: has_update stays false, and no version, address or token
    // sent along with a refusal reaches the caller.
    if (!update_allowed(reply)) {
        result.update_allowed = false;
        result.update_blocked_reason = text_member(reply, "block_reason").value_or(std::string(kDefaultBlockReason));
        return result;
    }
    // The relay's values are taken as they stand: it decides what this program may install.
    auto latest = text_member(reply, "latest_version").value_or("");
    result.has_update = version_less_than(current_version, latest);
    // An empty version is stored as absent, so the front end gets null rather than an empty
    // string.
    if (!latest.empty())
        result.latest_version = latest;
    result.platform_url = text_member(reply, "platform_url");
    result.platform_sha256 = text_member(reply, "platform_sha256");
    result.platform_size = count_member(reply, "platform_size");
    result.release_notes_url = text_member(reply, "release_notes_url");
    result.download_token = text_member(reply, "download_token");
    return result;
}

Result<UpdateCheckResult> check_for_update(const fw::AppHandle& app, std::string_view channel,
                                           const UpdateCheckSettings& settings) {
    // Held here because both checks take it as a view, which must stay valid through the relay
    // attempt and the fallback.
    const std::string current_version = app.context().package.version;
    auto from_relay = check_with_relay(app, channel, current_version, settings);
    // A refusal passes here as well: it is a value, not an error, so the manifest cannot overrule
    // it.
    if (from_relay)
        return from_relay;
    // The relay's error goes only to the log. If the manifest fails too, the caller sees the
    // manifest's error.
    LOG_WARN(kLogTarget, "relay update check failed, falling back to direct: {}", from_relay.error());
    return check_with_manifest(channel, current_version, settings);
}

Result<UpdateCheckResult> check_update(const fw::AppHandle& app, const std::string& channel) {
    return check_for_update(app, channel);
}

Result<std::string> check_latest_release_tag(const ManifestFetchSettings& settings) {
    auto manifest = TRY(fetch_release_manifest("stable", settings));
    auto version = strip_version_prefix(manifest.version);
    // A version that is nothing but the prefix, such as "v", ends here as an error instead of an
    // empty tag.
    if (version.empty())
        return std::unexpected(std::string("empty version in manifest"));
    return std::string(version);
}

}  // namespace commands::update
