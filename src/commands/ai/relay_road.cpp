/*
 * Builds the relay context, with or without a login test in front, and splits a model string into
 * payload members.
 */
#include "commands/ai/relay_road.h"

#include <string>

#include "relay/session.h"

namespace commands::ai {
namespace {

constexpr std::string_view kHouseProvider = "tarnis";

}  // namespace

Result<relay::RelayContext> available_relay_context(const fw::AppHandle& app) {
    auto context = relay::load_relay_context(app);
    if (!context)
        return std::unexpected(std::string("relay server not available"));
    return std::move(*context);
}

// The order decides the text: without a session the caller's login_text wins, even if the context
// could not be built either.
Result<relay::RelayContext> logged_in_relay_context(const fw::AppHandle& app, std::string_view login_text) {
    if (!relay::has_relay_session())
        return std::unexpected(std::string(login_text));
    return available_relay_context(app);
}

// The last slash divides: "x/y/z" gives provider "x/y" and model "z", and "x/" gives provider "x"
// and an empty model.
void set_relay_provider_and_model(json::Value& payload, std::string_view model) {
    const auto slash = model.rfind('/');
    if (slash == std::string_view::npos) {
        payload["provider"] = kHouseProvider;
        payload["model"] = model;
    } else {
        payload["provider"] = model.substr(0, slash);
        payload["model"] = model.substr(slash + 1);
    }
}

}  // namespace commands::ai
