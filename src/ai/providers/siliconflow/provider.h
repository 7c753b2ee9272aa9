// The SiliconFlow provider: chat completions, whole or streamed, under the key the user sets. Progress
// goes out as plain lines (standard output in the product), not through the log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ai/provider.h"
#include "ai/settings.h"
#include "core/fair_shared_mutex.h"
#include "core/http_client.h"

namespace ai {

class SiliconFlowProvider final : public AiProvider {
  public:
    // `base_url` without a trailing "/"; "/v1/chat/completions" is appended.
    SiliconFlowProvider(std::string base_url, LinePrinter print_line, http::Client client = http::Client());

    std::string id() const override { return "siliconflow"; }
    // Model strings that begin with "siliconflow/".
    bool supports_model(std::string_view model) const override;
    std::any as_any() override { return self_as_any(this); }
    // Waits for every call under way (they hold the key until they end); calls that arrive while it
    // waits queue behind it and use the new key.
    AiResult<void> set_api_key(std::string key) override;
    bool supports_resumable() const override { return false; }
    AiResult<ProviderResponse> generate(ProviderRequest request) override;
    AiResult<std::string> generate_stream(ProviderRequest request, ChunkCallback on_chunk) override;

  private:
    std::string endpoint() const;
    http::Request chat_request(const std::string& key, std::string body) const;

    std::string base_url_;
    LinePrinter print_line_;
    http::Client client_;
    core::FairSharedMutex key_lock_;
    std::optional<std::string> api_key_;
};

std::shared_ptr<SiliconFlowProvider> new_siliconflow_provider(const ProviderSettings& settings);

}  // namespace ai
