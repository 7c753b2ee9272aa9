/*
 * Learns what the relay supports, obtains a ticket through a signed request, and reads the event
 * stream that the ticket opens. The text returned by request_stream_ticket is what run_push_stream
 * puts into its address. The stream's body goes through a parser piece by piece as it arrives, and
 * finished blocks are emitted to the app at once. The capability cache is the only state shared
 * between calls, and only the first function here uses it.
 */
#include "relay/push_stream.h"

#include <fmt/format.h>

#include "core/http_status.h"
#include "core/json/parse.h"
#include "core/text.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/push_stream_parser.h"

namespace relay {
namespace {

constexpr std::string_view kTicketPath = "/api/relay/session/stream-ticket";

}  // namespace

std::optional<ProtocolCapabilities> fetch_protocol_capabilities(std::string_view base_url,
                                                                const PushSettings& settings) {
    if (auto cached = fresh_protocol_capabilities(*settings.clock))
        return cached;
    http::ClientSettings client_settings;
    client_settings.timeouts.connect = settings.capabilities_connect;
    client_settings.timeouts.total = settings.capabilities_total;
    auto response =
        http::Client(client_settings).send(http::Request::get(std::string(base_url) + "/api/relay/public/protocol"));
    if (!response || !response->success())
        return std::nullopt;
    auto capabilities = read_protocol_capabilities(response->text());
    if (!capabilities)
        return std::nullopt;
    // Only a reply that could be read gets this far, so a failure is not remembered and the next
    // call asks the relay again. The clock is the one the freshness check above uses, which keeps
    // the two times comparable.
    store_protocol_capabilities(*capabilities, *settings.clock);
    return *capabilities;
}

Result<std::string> request_stream_ticket(const RelayContext& context) {
    auto envelope = TRY(send_signed_relay_request(context, json::Value::object()));
    auto response = TRY(post_relay_json(context.client, kTicketPath, envelope, kTicketPath, "parse stream ticket: "));
    // This is tested before the general refusal so that callers can recognize a relay without push
    // by one fixed text, the same one run_push_stream gives.
    if (response.status == 501)
        return std::unexpected(std::string(kPushNotEnabled));
    if (!response.success())
        return std::unexpected("stream ticket failed: status " + http::status_text(response.status));
    auto reply = TRY(map_error(json::parse(response.text()), prefix("parse stream ticket: ")));
    const std::string* ticket = json::text_member(reply, "ticket");
    if (!ticket)
        return std::unexpected(std::string("missing ticket in response"));
    return *ticket;
}

Status run_push_stream(const fw::AppHandle& app, std::string_view base_url, std::string_view ticket,
                       const PushSettings& settings) {
    http::ClientSettings client_settings;
    client_settings.timeouts.connect = settings.stream_connect;
    http::Client client(client_settings);

    PushStreamParser parser;
    // The body callback can only answer true or false, so the parser's error text is carried out
    // through this variable.
    std::optional<std::string> read_fault;
    // The ticket is encoded because a character such as "&" in it would otherwise end the query
    // parameter early.
    auto request = http::Request::get(
        fmt::format("{}/api/relay/events?ticket={}", base_url, text::percent_encode_component(ticket)));
    request.headers.set("Accept", "text/event-stream");
    request.max_error_body_bytes = 0;  // a refusal is told by its status alone
    // The callback holds references to locals of this function, which is sound because `send`
    // returns only after the body is over. One piece may complete no block, one or several.
    request.on_body = [&](std::string_view piece) {
        auto blocks = parser.feed(piece);
        if (!blocks) {
            read_fault = blocks.error();
            return false;
        }
        for (const auto& block : *blocks) {
            // The try block sits inside the loop, so the blocks after a failed one are still
            // emitted.
            try {
                app.emit("relay://push", json::Value{{"data", block.data}, {"event", block.event}});
            } catch (...) {
                // An event that cannot be delivered does not end the stream.
            }
        }
        return true;
    };
    auto response = client.send(request);
    if (!response) {
        // Returning false from the callback makes `send` fail as well, so the parser's own reason
        // is looked at first. After that, a failure past a success head counts as a broken stream,
        // and any other as a stream that never opened.
        if (read_fault)
            return std::unexpected("stream read: " + *read_fault);
        if (response.error().after_success_head())
            return std::unexpected("stream read: " + response.error().message);
        return std::unexpected("open stream: " + response.error().message);
    }
    if (response->status == 501)
        return std::unexpected(std::string(kPushNotEnabled));
    if (!response->success())
        return std::unexpected("stream status " + http::status_text(response->status));
    return {};
}

}  // namespace relay
