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

// POSTs the body as compact JSON to the base address followed by the path, with the context's client.
// Returns the reply whatever its status; fails only with "{name} request: {e}" when no reply arrives.
Result<http::Response> post_relay_json(const RelayClientContext& context, std::string_view path,
                                       const json::Value& body, std::string_view name);

// The texts of the "models" array of "/api/relay/public/models?type={model_type}" (the type inserted as
// given); an empty list when the reply has no such array.
Result<std::vector<std::string>> get_public_models(const RelayClientContext& context, std::string_view model_type);

}  // namespace relay
