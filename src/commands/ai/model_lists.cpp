/*
 * Fetches model names from the relay by two roads. The signed one needs a stored session and
 * reduces the JSON reply to an enabled and a disabled list; the public one needs only the server
 * address. On both, TRY returns the first failure as it is, so a caller gets a full result or an
 * error text.
 */
#include "commands/ai/model_lists.h"

#include "commands/ai/log_target.h"
#include "core/log.h"
#include "relay/channel_signed.h"
#include "relay/client_calls.h"
#include "relay/client_context.h"
#include "relay/config.h"
#include "relay/session.h"

namespace commands::ai {
namespace {

// Tolerant by design of the return type: a reply that is no object, a missing key and a value that
// is no array all give an empty list, not an error. {"models": ["a", 3, "b"]} read with "models"
// gives "a", "b", in the relay's order.
std::vector<std::string> texts_of(const json::Value& reply, const char* key) {
    std::vector<std::string> texts;
    if (!reply.is_object())
        return texts;
    auto list = reply.find(key);
    if (list == reply.end() || !list->is_array())
        return texts;
    for (const auto& element : *list) {
        if (element.is_string())
            texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace

std::string to_json_text(const ModelSwitchesDto& switches) {
    return json::to_compact(switches);
}

ModelSwitchesDto model_switches_of(const json::Value& reply) {
    return {texts_of(reply, "models"), texts_of(reply, "disabled")};
}

Result<ModelSwitchesDto> get_model_switches(const fw::AppHandle& app, const std::string& model_type) {
    if (!relay::has_relay_session())
        return std::unexpected(std::string("relay session not logged in"));
    auto context = TRY(relay::load_relay_context(app));
    auto reply = TRY(relay::signed_relay_json(context, "/api/relay/models", json::Value{{"model_type", model_type}},
                                              "get_model_switches"));
    return model_switches_of(reply);
}

Result<std::vector<std::string>> get_available_models(const fw::AppHandle& app, std::string_view command,
                                                      std::string_view model_type) {
    const std::string server_url = TRY(relay::get_relay_server_url(app));
    LOG_INFO(kLogTarget, "{}: fetching from {}", command, server_url);
    // The context is built from the address alone, so this works with no session stored.
    auto models = TRY(relay::get_public_models(relay::new_relay_client_context(server_url, {}), model_type));
    LOG_INFO(kLogTarget, "{}: got {} models", command, models.size());
    return models;
}

}  // namespace commands::ai
