/*
 * Keeps shared provider objects under their ids and picks one for a model string. Registration
 * fills the map and fixes the default id; lookups then go by id or ask the candidates in turn.
 * AiProviders builds the whole registry on first use and hands out a const reference to it.
 */
#include "ai/registry.h"

#include <algorithm>
#include <set>

#include "ai/providers/autodl.h"
#include "ai/providers/comfyui.h"
#include "ai/providers/siliconflow/provider.h"
#include "ai/providers/volc/provider.h"
#include "core/log.h"

namespace ai {

void ProviderRegistry::register_provider(SharedProvider provider) {
    std::string id = provider->id();
    LOG_INFO(kLogTarget, "Registering AI provider: {}", id);
    // The id is copied here, before the statement below moves it into the map.
    if (!default_id_)
        default_id_ = id;
    providers_.insert_or_assign(std::move(id), std::move(provider));
}

SharedProvider ProviderRegistry::find_provider_for_model(std::string_view model) const {
    if (auto slash = model.find('/'); slash != std::string_view::npos) {
        // For "volc/a/b" the id looked up is "volc"; an unregistered prefix falls through to the
        // loop below.
        if (auto named = provider(model.substr(0, slash)))
            return named;
    }
    // The map iterates in ascending id order, not registration order: if "a" and "b" both accept
    // the model, "a" wins.
    for (const auto& [id, candidate] : providers_) {
        if (candidate->supports_model(model))
            return candidate;
    }
    return nullptr;
}

SharedProvider ProviderRegistry::default_provider() const {
    return default_id_ ? provider(*default_id_) : nullptr;
}

SharedProvider ProviderRegistry::provider(std::string_view id) const {
    auto found = providers_.find(id);
    return found == providers_.end() ? nullptr : found->second;
}

std::vector<std::string> ProviderRegistry::collect_provider_models() const {
    std::set<std::string> seen;
    for (const auto& [id, candidate] : providers_) {
        for (auto& model : candidate->list_models())
            seen.insert(std::move(model));
    }
    return {seen.begin(), seen.end()};
}

std::vector<SharedProvider> build_default_providers(const ProviderSettings& settings) {
    return {new_volc_provider(settings), new_siliconflow_provider(settings), std::make_shared<ComfyUiProvider>(),
            std::make_shared<AutoDlProvider>()};
}

ProviderRegistry build_registry(const ProviderSettings& settings) {
    ProviderRegistry registry;
    for (auto& provider : build_default_providers(settings))
        registry.register_provider(std::move(provider));
    return registry;
}

const ProviderRegistry& AiProviders::registry() {
    // Concurrent first callers wait here until the registry is stored, so the dereference below
    // finds a value.
    std::call_once(built_, [this] { registry_ = build_registry(settings_); });
    return *registry_;
}

}  // namespace ai
