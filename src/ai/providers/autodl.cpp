/*
 * Keeps the latest key under a mutex and refuses generation whatever the request holds.
 */
#include "ai/providers/autodl.h"

namespace ai {

bool AutoDlProvider::supports_model(std::string_view model) const {
    return model.starts_with("autodl/");
}

AiResult<void> AutoDlProvider::set_api_key(std::string key) {
    // Providers are shared between threads, so the string is replaced under the lock.
    std::lock_guard lock(mutex_);
    api_key_ = std::move(key);
    return {};
}

AiResult<ProviderResponse> AutoDlProvider::generate(ProviderRequest) {
    return std::unexpected(AiError::invalid_request("AutoDL 视频仅经 relay 通道生成（需要登录）"));
}

}  // namespace ai
