/*
 * Holds the key and the server address behind reader-writer locks, while generate always refuses.
 */
#include "ai/providers/comfyui.h"

#include <mutex>
#include <shared_mutex>

namespace ai {

AiResult<void> ComfyUiProvider::set_api_key(std::string key) {
    std::unique_lock lock(key_lock_);
    api_key_ = std::move(key);
    return {};
}

AiResult<ProviderResponse> ComfyUiProvider::generate(ProviderRequest) {
    return std::unexpected(AiError::provider("ComfyUI voice generation uses dedicated command"));
}

void ComfyUiProvider::set_base_url(std::string url) {
    std::unique_lock lock(url_lock_);
    base_url_ = std::move(url);
}

std::optional<std::string> ComfyUiProvider::base_url() const {
    std::shared_lock lock(url_lock_);
    // The copy is made before the shared lock is released. It is nullopt until set_base_url has
    // run, unlike a stored empty text.
    return base_url_;
}

}  // namespace ai
