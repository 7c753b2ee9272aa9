// The Volcano Engine Ark provider: video generation as remote tasks, submitted once and then polled until
// they end, under the key the user sets.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ai/provider.h"
#include "ai/settings.h"
#include "core/clock.h"
#include "core/http_client.h"

namespace ai {

class VolcProvider final : public AiProvider {
  public:
    struct Timing {
        std::chrono::milliseconds poll_interval = std::chrono::seconds(3);
        std::chrono::milliseconds generation_limit = std::chrono::hours(1);
        const core::Clock* clock = nullptr;  // the system clock when null
    };

    // `base_url` is the whole API base address (ending in "/api/v3" for the vendor).
    VolcProvider(std::string base_url, Timing timing, http::Client client = http::Client());

    std::string id() const override { return "volc"; }
    // Model strings that begin with "volc/" or "doubao-seedance".
    bool supports_model(std::string_view model) const override;
    std::any as_any() override { return self_as_any(this); }
    AiResult<void> set_api_key(std::string key) override;
    bool supports_resumable() const override { return true; }
    AiResult<SubmittedTask> submit_task(ProviderRequest request) override;
    // The metadata plays no part: Ark tasks are known by their identifier alone.
    AiResult<TaskPollResult> poll_task(std::string task_id, std::optional<json::Value> metadata) override;
    // Submits, then polls after every interval until the task ends, a poll fails, or the generation
    // limit runs out. The key is read afresh at every poll.
    AiResult<ProviderResponse> generate(ProviderRequest request) override;

  private:
    // The key, or the missing-key error (logged).
    AiResult<std::string> current_key();

    std::string base_url_;
    Timing timing_;
    http::Client client_;
    std::mutex key_mutex_;
    std::optional<std::string> api_key_;
};

std::shared_ptr<VolcProvider> new_volc_provider(const ProviderSettings& settings);

}  // namespace ai
