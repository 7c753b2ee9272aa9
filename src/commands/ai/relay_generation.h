// What the relay generation commands (text, image) share on their way to the relay: the login gate with
// the relay context behind it, and how a model string is sent.
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/client_context.h"

namespace commands::ai {

// The command's own login text when no relay session is stored; "relay server not available" when a
// session is stored but no context can be built (its own reason stays inside).
Result<relay::RelayContext> generation_context(const fw::AppHandle& app, std::string_view login_text);

// Sets the payload's "provider" to the text before the model string's last "/" and "model" to the text
// after it (either may be empty); a string without "/" goes whole as "model" with the house provider
// "tarnis".
void set_relay_model(json::Value& payload, std::string_view model);

}  // namespace commands::ai
