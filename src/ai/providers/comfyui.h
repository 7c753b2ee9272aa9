// The ComfyUI provider: voice design on a ComfyUI server has a command of its own, so this provider only
// keeps a key and the server's base address, and refuses generation. No model string selects it by test;
// the registry finds it by its "comfyui/" prefix.
#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"
#include "core/fair_shared_mutex.h"

namespace ai {

class ComfyUiProvider final : public AiProvider {
  public:
    std::string id() const override { return "comfyui"; }
    bool supports_model(std::string_view) const override { return false; }
    std::any as_any() override { return self_as_any(this); }
    AiResult<void> set_api_key(std::string key) override;
    bool supports_resumable() const override { return false; }
    AiResult<ProviderResponse> generate(ProviderRequest request) override;

    // Stores the server address as given, the empty text included.
    void set_base_url(std::string url);
    std::optional<std::string> base_url() const;

  private:
    // One lock per value, so setting the key never waits for setting the address.
    mutable core::FairSharedMutex key_lock_;
    std::optional<std::string> api_key_;
    mutable core::FairSharedMutex url_lock_;
    std::optional<std::string> base_url_;
};

}  // namespace ai
