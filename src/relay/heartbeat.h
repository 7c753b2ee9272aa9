// The session heartbeat: whether the relay still accepts the login session. The relay's refusals are read
// here, not by the common reply check, because some of them are answers ("kicked", "banned", "expired").
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// One signed POST of {} to "/api/relay/session/heartbeat". A 200 reply is returned as parsed ("parse
// heartbeat response: {e}"). Any other status: {"status": "banned" | "kicked"} when the body says so;
// {"status": "expired"} for a 401 whose `error` is exactly "no session" or "session expired"; otherwise
// "[{status}] {error}", or "[{status}] {body cut to 500 characters}" ("(empty body)" when empty).
Result<json::Value> relay_heartbeat(const RelayContext& context);

// Whether a heartbeat value says the session is over ("kicked", "banned" or "expired", exactly).
bool heartbeat_ends_session(const json::Value& value);

}  // namespace relay
