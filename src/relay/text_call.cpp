/*
 * Both functions send the caller's payload to one address through the signed channel and differ in
 * how they read the reply: the first needs a text member in JSON, the second falls back to the raw
 * body.
 */
#include "relay/text_call.h"

#include "core/json/parse.h"
#include "core/json/write.h"
#include "relay/channel_signed.h"

namespace relay {
namespace {

constexpr std::string_view kTextPath = "/api/relay/generate/text";

}  // namespace

Result<std::string> relay_generate_text(const RelayContext& context, const json::Value& payload) {
    auto reply = TRY(signed_relay_json(context, kTextPath, payload, "generate_text"));
    // The order is a precedence; a member that is not a string is passed over.
    for (const char* key : {"text", "content", "result"}) {
        if (const std::string* text = json::text_member(reply, key))
            return *text;
    }
    return std::unexpected("missing text in response: " + json::to_compact(reply));
}

Result<std::string> relay_generate_text_stream(const RelayContext& context, const json::Value& payload) {
    auto response = TRY(post_signed_relay_json(context, kTextPath, payload, "generate_text_stream",
                                               "read stream: ", http::Headers{{"Accept", "text/event-stream"}}));
    std::string body = response.decoded_text();
    // A failed parse is no error here: event-stream text is not JSON and goes back whole.
    if (auto reply = json::parse(body)) {
        if (const std::string* text = json::text_member(*reply, "text"))
            return *text;
    }
    return body;
}

}  // namespace relay
