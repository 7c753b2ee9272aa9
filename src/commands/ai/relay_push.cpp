/*
 * Gives the front end what it needs for relay push, in the order of use: read the capabilities,
 * obtain a ticket, then open the stream with that ticket.
 */
#include "commands/ai/relay_push.h"

#include "relay/capabilities.h"
#include "relay/config.h"
#include "relay/push_stream.h"

namespace commands::ai {
Result<json::Value> relay_protocol(const fw::AppHandle& app) {
    auto base_url = TRY(relay::get_relay_server_url(app));
    auto capabilities = relay::fetch_protocol_capabilities(base_url);
    // Unreadable capabilities are a successful null; only a missing server address makes this
    // command fail.
    if (!capabilities)
        return json::Value();
    return relay::serialize_protocol_capabilities(*capabilities);
}

Result<json::Value> relay_stream_ticket(const fw::AppHandle& app) {
    auto context = TRY(relay::load_relay_context(app));
    auto ticket = relay::request_stream_ticket(context);
    if (ticket)
        return json::Value{{"enabled", true}, {"ticket", *ticket}};
    // This one error text is an expected answer, so it becomes a normal reply; every other error
    // stays a failure.
    if (ticket.error() == relay::kPushNotEnabled)
        return json::Value{{"enabled", false}};
    return std::unexpected(ticket.error());
}

Status relay_open_stream(const fw::AppHandle& app, const std::string& ticket) {
    auto base_url = TRY(relay::get_relay_server_url(app));
    return relay::run_push_stream(app, base_url, ticket);
}

}  // namespace commands::ai
