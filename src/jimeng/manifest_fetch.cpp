/*
 * Fetches the relay's listing in a chain where each step needs the one before: relay context,
 * signed envelope, POST, status mapping, JSON parsing, reading of the release. The first failure
 * ends the chain and becomes the returned error.
 */
#include "jimeng/manifest_fetch.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "framework/app.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/client_context.h"

namespace jimeng {

std::expected<std::optional<LatestComponent>, JimengError> fetch_jimeng_cli_manifest(const fw::AppHandle& app) {
    auto context = relay::load_relay_context(app);
    if (!context) {
        // The context error is plain text, so a missing sign-in is told apart only by this phrase.
        if (context.error().find("not logged in") != std::string::npos)
            return std::unexpected(JimengError{NeedsLogin{"未登录塔思账号（组件分发走 relay 会话）"}});
        return std::unexpected(jimeng_other_error(-1, "relay 上下文不可用: " + context.error()));
    }
    auto envelope = relay::send_signed_relay_request(*context, json::Value::object());
    if (!envelope)
        return std::unexpected(JimengError{NetworkError{"组件清单请求封装失败: " + envelope.error()}});
    // The plain POST, not the signed road's reply check: the listing's own status mapping decides.
    auto response = relay::post_relay_json(context->client, kManifestPath, *envelope, kManifestPath);
    if (!response)
        return std::unexpected(JimengError{NetworkError{"组件清单请求失败: " + response.error()}});
    std::string body = response->decoded_text();
    // Judged before parsing, so an error status with a non-JSON body is reported as that status.
    TRY(map_manifest_http_status(static_cast<std::uint16_t>(response->status), body));
    auto reply = json::parse(body);
    if (!reply)
        return std::unexpected(jimeng_other_error(-1, "组件清单响应不是 JSON: " + reply.error()));
    return parse_latest_manifest(*reply);
}

}  // namespace jimeng
