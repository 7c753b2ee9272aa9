// The AutoDL provider: AutoDL video runs through the relay, so locally it only keeps the key the user
// sets and refuses generation.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ai/provider.h"

namespace ai {

class AutoDlProvider final : public AiProvider {
  public:
    std::string id() const override { return "autodl"; }
    // Model strings that begin with "autodl/".
    bool supports_model(std::string_view model) const override;
    std::any as_any() override { return self_as_any(this); }
    AiResult<void> set_api_key(std::string key) override;
    bool supports_resumable() const override { return false; }
    AiResult<ProviderResponse> generate(ProviderRequest request) override;

  private:
    std::mutex mutex_;
    std::optional<std::string> api_key_;
};

}  // namespace ai
