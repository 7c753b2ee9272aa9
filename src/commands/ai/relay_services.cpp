/*
 * Runs the relay's service commands, most of them through one table-driven function that builds
 * the payload from a command's row. The others stand apart because they answer without a login,
 * use a plain GET or act on the stored session after the reply.
 */
#include "commands/ai/relay_services.h"

#include "relay/brand.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/client_context.h"
#include "relay/heartbeat.h"
#include "relay/session.h"

namespace commands::ai {
namespace {

Status require_session() {
    if (!relay::has_relay_session())
        return std::unexpected(std::string("not logged in"));
    return {};
}

}  // namespace

Result<json::Value> run_signed_service(const fw::AppHandle& app, const SignedServiceCommand& command,
                                       const std::optional<std::string>& argument) {
    TRY(require_session());
    auto context = TRY(relay::load_relay_context(app));
    json::Value payload = json::Value::object();
    // Both halves are needed: a row without a key ignores an argument, and an absent argument
    // leaves the payload {}. The "topup" row with "abc" sends {"key": "abc"}.
    if (!command.payload_key.empty() && argument)
        payload[command.payload_key] = *argument;
    return relay::signed_relay_json(context, command.path, payload, command.op);
}

Result<json::Value> get_device_capabilities(const fw::AppHandle& app) {
    // Being logged out is an ordinary answer here, not an error, unlike in the functions that call
    // require_session.
    if (!relay::has_relay_session())
        return json::Value{{"comfyui_enabled", false}};
    auto context = TRY(relay::load_relay_context(app));
    return relay::signed_relay_json(context, "/api/relay/device/capabilities", json::Value::object(),
                                    "get_device_capabilities");
}

Result<json::Value> get_price_info(const fw::AppHandle& app) {
    // Only the address and the client are used, but the relay serves prices to logged-in users alone.
    auto context = TRY(relay::load_relay_context(app));
    return relay::get_relay_json(context.client, "/api/relay/public/price-info?brand=" + relay::resolve_brand_id(),
                                 "get_price_info");
}

Result<json::Value> check_heartbeat(const fw::AppHandle& app) {
    TRY(require_session());
    auto context = TRY(relay::load_relay_context(app));
    auto value = TRY(relay::relay_heartbeat(context));
    // The context's session is the one the request was sent with. Passing it makes the clearing
    // conditional, so a newer login is not wiped by an answer about the old one. The reply is
    // returned either way, so the caller still learns why the session ended.
    if (relay::heartbeat_ends_session(value))
        relay::clear_relay_session_if(context.session);
    return value;
}

}  // namespace commands::ai
