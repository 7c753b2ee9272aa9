/*
 * Translates between the relay's component listing and the values the rest of the component uses.
 * A reply's HTTP status is mapped first and its JSON then read into an optional component, where
 * an empty result means that nothing is listed and is not an error. The remaining functions
 * complete download addresses, send progress events and write summaries and statuses as JSON text.
 * No state is kept between calls.
 */
#include "jimeng/listing.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text.h"
#include "framework/app.h"

namespace jimeng {
namespace {

// Limits how much of an unexpected reply is copied into an error message.
constexpr std::size_t kShownChars = 200;

std::expected<std::optional<LatestComponent>, JimengError> read_component(const json::Value& value) {
    auto component = json::from_value<LatestComponent>(value);
    if (!component)
        return std::unexpected(jimeng_other_error(-1, "组件清单字段不完整: " + component.error()));
    return std::move(*component);
}

}  // namespace

std::expected<void, JimengError> map_manifest_http_status(std::uint16_t status, std::string_view body) {
    if (status >= 200 && status <= 299)
        return {};
    // Kept apart from other failures so callers can ask for a new login; the rest keep their HTTP
    // status as the error code.
    if (status == 401)
        return std::unexpected(JimengError{NeedsLogin{"登录态已失效，请重新登录"}});
    return std::unexpected(jimeng_other_error(
        status, fmt::format("组件清单 HTTP {}: {}", status, text::first_characters(body, kShownChars))));
}

// Accepts two shapes: a wrapper with a boolean "ok", or the bare component, recognized by its
// "version". An "ok" that is not a boolean does not count as a wrapper, so the reply is then tried
// as a bare component.
std::expected<std::optional<LatestComponent>, JimengError> parse_latest_manifest(const json::Value& reply) {
    auto ok = reply.is_object() ? reply.find("ok") : reply.end();
    if (reply.is_object() && ok != reply.end() && ok->is_boolean()) {
        if (ok->get<bool>()) {
            auto data = reply.find("data");
            if (data == reply.end() || data->is_null())
                return std::nullopt;
            return read_component(*data);
        }
        // Used unless "error" is a text or an object with a text "message".
        std::string message = "组件清单接口返回失败";
        auto error = reply.find("error");
        if (error != reply.end() && error->is_string()) {
            message = error->get<std::string>();
        } else if (error != reply.end() && error->is_object()) {
            auto inner = error->find("message");
            if (inner != error->end() && inner->is_string())
                message = inner->get<std::string>();
        }
        return std::unexpected(jimeng_other_error(-1, std::move(message)));
    }
    if (reply.is_object() && reply.contains("version"))
        return read_component(reply);
    return std::unexpected(
        jimeng_other_error(-1, fmt::format("组件清单响应无法识别（既无 ok 字段也无 version 字段）: {}",
                                           text::first_characters(json::to_compact(reply), kShownChars))));
}

std::string resolve_download_url(std::string_view base_url, std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://"))
        return std::string(url);
    // All trailing slashes go, so "host//" and "/file" give "host/file". None is added, so a
    // relative address must bring its own leading slash.
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    return std::string(base_url) + std::string(url);
}

void emit_cli_progress(const fw::AppHandle& app, std::string phase, std::uint64_t downloaded, std::uint64_t total,
                       std::optional<std::string> version, std::optional<std::string> error) {
    CliProgressPayload payload{std::move(phase), downloaded, total, std::move(version), std::move(error)};
    app.emit_json_text("jimeng://cli-progress", json::to_compact(payload));
}

// Passes on only the version, notes and size; the download address and its expiry are left out.
JimengLatestSummary summarize_latest(const LatestComponent& latest) {
    return {latest.version, latest.notes, latest.size};
}

std::string serialize_jimeng_latest_summary(const JimengLatestSummary& summary) {
    return json::to_compact(summary);
}

std::string serialize_jimeng_cli_status(const JimengCliStatus& status) {
    return json::to_compact(status);
}

}  // namespace jimeng
