// The credential store, by (service, user) entry. Linux builds keep it in memory only: a newly
// opened entry is always empty and a written value lives as long as the entry object, so nothing
// is ever kept between runs (or between two openings in one run).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

class CredentialEntry {
  public:
    virtual ~CredentialEntry() = default;
    // The stored text, or nothing when the entry holds none.
    virtual Result<std::optional<std::string>> get_password() = 0;
    virtual Status set_password(std::string_view value) = 0;
};

// Opens one entry; fails when the service or user name cannot name an entry.
using CredentialOpener =
    std::function<Result<std::unique_ptr<CredentialEntry>>(std::string_view service, std::string_view user)>;

Result<std::unique_ptr<CredentialEntry>> open_memory_credential(std::string_view service, std::string_view user);

}  // namespace platform
