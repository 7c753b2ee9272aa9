// The relay's skill service: one signed request to "/api/relay/skill/{name}" whose reply is passed on.
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// Texts: "skill {name} request: {e}", the reply check's, "parse skill {name} response: {e}".
Result<json::Value> relay_skill_request(const RelayContext& context, std::string_view name, const json::Value& payload);

}  // namespace relay
