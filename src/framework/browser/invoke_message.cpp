/*
 * Turns the JSON body of a page's call into an InvokeMessage. A body holds either one piece of a
 * long text or a whole call, whose payload is passed on as JSON or as bytes; each failure comes
 * back as an error that starts with "invalid invoke body".
 */
#include "framework/browser/invoke_message.h"

#include "core/json/parse.h"
#include "core/json/record.h"

namespace fw::browser {
namespace {

// A missing payload stays distinct from a given one, so that the reader can put an empty object in
// its place.
struct InvokeBody {
    std::string cmd;
    std::optional<json::Value> payload;
    bool bytes = false;
    std::optional<json::Value> parts;
};

constexpr auto json_record(json::For<InvokeBody>) {
    return json::record<InvokeBody>(
        "InvokeBody", json::field("cmd", &InvokeBody::cmd), json::field("payload", &InvokeBody::payload),
        json::field_or_default("bytes", &InvokeBody::bytes), json::field("parts", &InvokeBody::parts));
}

// A piece of a long text, sent for the command that will take it.
struct PartBody {
    std::string cmd;
    json::Value part;
};

constexpr auto json_record(json::For<PartBody>) {
    return json::record<PartBody>("PartBody", json::field("cmd", &PartBody::cmd), json::field("part", &PartBody::part));
}

}  // namespace

Result<InvokeMessage> read_invoke_message(std::string_view body) {
    auto value = TRY(map_error(json::parse(body), prefix("invalid invoke body: ")));
    if (!value.is_object())
        return std::unexpected("invalid invoke body: " + json::invalid_type(json::unexpected_text(value), "an object"));
    // The "part" key alone decides the kind, before either record is read:
    // {"cmd":"save","part":"abc"} becomes a message with that part and an empty payload.
    if (value.contains("part")) {
        auto read = TRY(map_error(json::from_value<PartBody>(value), prefix("invalid invoke body: ")));
        return InvokeMessage{std::move(read.cmd), {}, std::move(read.part), std::nullopt};
    }
    auto read = TRY(map_error(json::from_value<InvokeBody>(value), prefix("invalid invoke body: ")));
    InvokeMessage message{std::move(read.cmd), {}, std::nullopt, std::move(read.parts)};
    // A message without a payload invokes with an empty object, like the page API's own default.
    json::Value payload = read.payload ? std::move(*read.payload) : json::Value::object();
    if (!read.bytes) {
        message.payload.value = std::move(payload);
        return message;
    }
    // With "bytes" true the payload must convert to bytes, and a failed conversion refuses the
    // whole message.
    message.payload.value = TRY(map_error(json::as_bytes(payload), prefix("invalid invoke body: payload: ")));
    return message;
}

}  // namespace fw::browser
