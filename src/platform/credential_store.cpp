/*
 * Holds one credential inside the entry object and overwrites its bytes before they are replaced
 * or released.
 */
#include "platform/credential_store.h"

#include <openssl/crypto.h>

namespace platform {
namespace {

class MemoryEntry final : public CredentialEntry {
  public:
    ~MemoryEntry() override {
        // The value is usually a secret: leave no copy behind in freed memory.
        if (value_)
            OPENSSL_cleanse(value_->data(), value_->size());
    }
    // Hands out a copy, which stays valid after the entry is rewritten or destroyed.
    Result<std::optional<std::string>> get_password() override { return value_; }
    Status set_password(std::string_view value) override {
        // Must come before emplace, which destroys the old string and with it the access to its
        // bytes.
        if (value_)
            OPENSSL_cleanse(value_->data(), value_->size());
        value_.emplace(value);
        return {};
    }

  private:
    std::optional<std::string> value_;
};

}  // namespace

Result<std::unique_ptr<CredentialEntry>> open_memory_credential(std::string_view service, std::string_view user) {
    if (service.empty() || user.empty()) {
        return std::unexpected(std::string("credential entry needs a service and a user name"));
    }
    return std::make_unique<MemoryEntry>();
}

}  // namespace platform
