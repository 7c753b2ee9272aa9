/*
 * Applies user settings to the providers held in the shared registry. Both setters look the
 * provider up by id first, so an unknown id fails before anything is changed, and then act on the
 * registered object itself.
 */
#include "commands/ai/provider_settings.h"

#include "ai/providers/comfyui.h"
#include "commands/ai/log_target.h"
#include "core/log.h"
#include "core/text.h"

namespace commands::ai {
namespace {

// Turns the registry's empty result for an unknown id into an error text, so callers can use the
// provider without a null test.
Result<::ai::SharedProvider> registered(const std::shared_ptr<::ai::AiProviders>& providers, const std::string& id) {
    auto provider = providers->registry().provider(id);
    if (!provider)
        return std::unexpected("Unknown provider: " + id);
    return provider;
}

}  // namespace

Status set_api_key(const std::shared_ptr<::ai::AiProviders>& providers, const std::string& provider,
                   const std::string& api_key) {
    std::string key(text::trim(api_key));
    LOG_INFO(kLogTarget, "Setting API key for provider: {}", provider);
    auto found = TRY(registered(providers, provider));
    // The provider's error is an object of its own; only its message is passed on, since Status
    // carries text.
    auto stored = found->set_api_key(std::move(key));
    if (!stored)
        return std::unexpected(stored.error().message());
    return {};
}

Status set_provider_base_url(const std::shared_ptr<::ai::AiProviders>& providers, const std::string& provider,
                             const std::string& base_url) {
    LOG_INFO(kLogTarget, "Setting base URL for provider: {}", provider);
    auto found = TRY(registered(providers, provider));
    // This comes after the lookup, so a known id other than "comfyui" succeeds with nothing
    // stored, while an unknown id still fails.
    if (provider != "comfyui")
        return {};
    // The id alone does not prove the type, and the address setter belongs to ComfyUiProvider, so
    // the cast must succeed before it is called.
    auto comfyui = ::ai::provider_cast<::ai::ComfyUiProvider>(found);
    if (!comfyui)
        return std::unexpected("Provider " + provider + " does not support custom base URL ");
    comfyui->set_base_url(base_url);
    return {};
}

std::vector<std::string> list_models(const std::shared_ptr<::ai::AiProviders>& providers) {
    return providers->registry().collect_provider_models();
}

}  // namespace commands::ai
