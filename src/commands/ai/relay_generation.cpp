/*
 * Prepares a generation request: first the login gate and relay context, then the payload's
 * provider and model members.
 */
#include "commands/ai/relay_generation.h"

#include <string>

#include "relay/session.h"

namespace commands::ai {

namespace {

// The relay's own provider, whatever brand the program is built for.
constexpr std::string_view kHouseProvider = "tarnis";

}  // namespace

// The session is tested first so that a logged-out user sees the command's own text, not the
// general one below.
Result<relay::RelayContext> generation_context(const fw::AppHandle& app, std::string_view login_text) {
    if (!relay::has_relay_session())
        return std::unexpected(std::string(login_text));
    auto context = relay::load_relay_context(app);
    if (!context)
        return std::unexpected(std::string("relay server not available"));
    return std::move(*context);
}

// Splitting at the last slash keeps earlier ones in the provider: "a/b/c" gives provider "a/b" and
// model "c". Other payload members are left alone.
void set_relay_model(json::Value& payload, std::string_view model) {
    const auto slash = model.rfind('/');
    if (slash == std::string_view::npos) {
        payload["provider"] = std::string(kHouseProvider);
        payload["model"] = std::string(model);
        return;
    }
    payload["provider"] = std::string(model.substr(0, slash));
    payload["model"] = std::string(model.substr(slash + 1));
}

}  // namespace commands::ai
