// The providers of the process under their identifiers, and the choice of a provider for a model string.
// The application holds one AiProviders (a shared state), which builds its registry from its settings at
// the first use and never changes it afterwards; keys and addresses the user sets live in the providers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "ai/settings.h"

namespace ai {

inline constexpr std::string_view kLogTarget = "app_lib::ai";

class ProviderRegistry {
  public:
    // Adds the provider under its id, replacing one registered under the same id; the first id
    // registered becomes the default.
    void register_provider(SharedProvider provider);

    // The provider named by the text before the first "/" when one is registered under exactly that id;
    // else the first whose model test accepts the whole string; else null.
    SharedProvider find_provider_for_model(std::string_view model) const;
    // The default provider ("volc" in the product), or null.
    SharedProvider default_provider() const;
    // The provider registered under `id`, or null.
    SharedProvider provider(std::string_view id) const;
    // Every provider's model texts, without duplicates, in ascending byte order.
    std::vector<std::string> collect_provider_models() const;

  private:
    std::optional<std::string> default_id_;
    std::map<std::string, SharedProvider, std::less<>> providers_;
};

// The four providers in their initial state, in registration order: volc, siliconflow, comfyui, autodl.
std::vector<SharedProvider> build_default_providers(const ProviderSettings& settings);

// A registry of the default providers.
ProviderRegistry build_registry(const ProviderSettings& settings);

class AiProviders {
  public:
    explicit AiProviders(ProviderSettings settings = {}) : settings_(std::move(settings)) {}
    // Built at the first call, from any thread; later calls return the same registry.
    const ProviderRegistry& registry();

  private:
    ProviderSettings settings_;
    std::once_flag built_;
    std::optional<ProviderRegistry> registry_;
};

}  // namespace ai
