// What the relay's generation commands share before their own request: the login gate, a context whose
// own failure reasons stay inside, and the model string split the relay expects.
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/client_context.h"

namespace commands::ai {

// The relay context, or "relay server not available" whatever kept it from being built.
Result<relay::RelayContext> available_relay_context(const fw::AppHandle& app);

// `login_text` when no session is stored, else as available_relay_context.
Result<relay::RelayContext> logged_in_relay_context(const fw::AppHandle& app, std::string_view login_text);

// Sets the payload's "provider" and "model" from a model string split at its last "/"; a string without
// one is the model of the house provider "tarnis".
void set_relay_provider_and_model(json::Value& payload, std::string_view model);

}  // namespace commands::ai
