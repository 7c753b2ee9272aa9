// The plain relay calls the channels and the relay-service commands share: a JSON POST to a relay path,
// and the public model list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.h"
#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// POSTs the body as compact JSON (content type "application/json", no other header) to the URL. Returns
// the reply whatever its status, an error body read only as far as an error text needs. Fails with
// "{name} request: {e}" when no reply arrives, and with the parse text (by default "parse {name} response:
// {e}") when a successful reply's body breaks off: the relay took the request, only its answer was lost.
Result<http::Response> post_json(const http::Client& client, std::string url, const json::Value& body,
                                 std::string_view name, std::string_view parse_prefix = {});

// post_json to the base address followed by the path, with the context's client, and any further headers.
Result<http::Response> post_relay_json(const RelayClientContext& context, std::string_view path,
                                       const json::Value& body, std::string_view name,
                                       std::string_view parse_prefix = {}, const http::Headers& headers = {});

// Its GET twin: no body, no header of its own; the same failure texts.
Result<http::Response> get_relay(const RelayClientContext& context, std::string_view path_and_query,
                                 std::string_view name, std::string_view parse_prefix = {});

// The whole body of an accepted reply as one JSON value; "parse {name} response: {e}" otherwise.
Result<json::Value> parse_relay_reply(const http::Response& response, std::string_view name);

// A public read: `get_relay`, the reply check, then the body as one JSON value.
Result<json::Value> get_relay_json(const RelayClientContext& context, std::string_view path_and_query,
                                   std::string_view name);

// The texts of the "models" array of "/api/relay/public/models?type={model_type}" (the type inserted as
// given); an empty list when the reply has no such array.
Result<std::vector<std::string>> get_public_models(const RelayClientContext& context, std::string_view model_type);

}  // namespace relay
