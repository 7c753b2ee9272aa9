/*
 * Sends a signed, empty JSON object to the relay and turns the reply into a value the caller can
 * test. A 200 reply goes to the common parser; other statuses go through read_refusal, which
 * separates answers about the session from real failures. heartbeat_ends_session then recognises
 * the values that mean the session is over.
 */
#include "relay/heartbeat.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/text.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/reply_check.h"

namespace relay {
namespace {

constexpr std::string_view kPath = "/api/relay/session/heartbeat";

// A refused heartbeat: an answer about the session, or the failure text.
Result<json::Value> read_refusal(const http::Response& response) {
    const std::string body = response.decoded_text();
    if (auto parsed = json::parse(body)) {
        const std::string* status = json::text_member(*parsed, "status");
        // Checked before the error text and whatever the HTTP status, so a body holding both
        // members counts as an answer.
        if (status && (*status == "banned" || *status == "kicked"))
            return json::Value{{"status", *status}};
        if (const std::string* error = json::text_member(*parsed, "error")) {
            // Both conditions are needed: "no session" with status 403 becomes the failure "[403]
            // no session", not an expired session.
            if (response.status == 401 && (*error == "no session" || *error == "session expired"))
                return json::Value{{"status", "expired"}};
            return std::unexpected(fmt::format("[{}] {}", response.status, *error));
        }
    }
    return std::unexpected(fmt::format("[{}] {}", response.status, shown_error_body(body)));
}

}  // namespace

Result<json::Value> relay_heartbeat(const RelayContext& context) {
    auto envelope = TRY(send_signed_relay_request(context, json::Value::object()));
    auto response = TRY(post_relay_json(context.client, kPath, envelope, "heartbeat"));
    if (response.status != 200)
        return read_refusal(response);
    return parse_relay_reply(response, "heartbeat");
}

bool heartbeat_ends_session(const json::Value& value) {
    const std::string* status = json::text_member(value, "status");
    return status && (*status == "kicked" || *status == "banned" || *status == "expired");
}

}  // namespace relay
