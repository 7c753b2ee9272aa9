// The relay's text generation ("/api/relay/generate/text"): one signed request whose reply carries the
// generated text, read whole or as the body of an event stream.
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// The first JSON string among the reply's "text", "content" and "result". Texts: the signed road's
// ("generate_text request: {e}", the reply check, "parse generate_text response: {e}") and "missing text in
// response: {reply as compact JSON}".
Result<std::string> relay_generate_text(const RelayContext& context, const json::Value& payload);

// Asks for an event stream ("Accept: text/event-stream") but reads the whole body, decoded by its charset:
// the string "text" when the body is one JSON object holding one, else the body text exactly as received.
// Texts: "generate_text_stream request: {e}", the reply check, "read stream: {e}".
Result<std::string> relay_generate_text_stream(const RelayContext& context, const json::Value& payload);

}  // namespace relay
