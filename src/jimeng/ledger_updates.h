// The updates that follow a submission through its runs. Each changes one existing ledger record under
// the ledger lock, stamps `updatedAt` and rewrites the whole ledger; none creates a record. The result
// is the record as written, nothing when the ledger has no such submission, or the error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "jimeng/error.h"
#include "jimeng/store_records.h"

namespace jimeng {

using LedgerUpdate = Result<std::optional<SubmitRecord>>;

LedgerUpdate ledger_mark_submitted(const std::filesystem::path& path, const std::string& submit_id,
                                   const core::Clock& clock = core::system_clock());
LedgerUpdate ledger_mark_pending_approval(const std::filesystem::path& path, const std::string& submit_id,
                                          std::optional<std::int64_t> minimum_credit_ceiling, const JimengError& error,
                                          const core::Clock& clock = core::system_clock());
LedgerUpdate ledger_mark_recoverable(const std::filesystem::path& path, const std::string& submit_id,
                                     const JimengError& error, const core::Clock& clock = core::system_clock());
// Records the error's message and keeps the status.
LedgerUpdate ledger_record_error(const std::filesystem::path& path, const std::string& submit_id,
                                 const JimengError& error, const core::Clock& clock = core::system_clock());
// The node identifier is stored only when the record has none.
LedgerUpdate ledger_mark_confirmed(const std::filesystem::path& path, const std::string& submit_id,
                                   std::optional<std::string> node_id, json::Value confirmation,
                                   std::int64_t approved_ceiling, const core::Clock& clock = core::system_clock());
LedgerUpdate ledger_set_status(const std::filesystem::path& path, const std::string& submit_id, std::string status,
                               const core::Clock& clock = core::system_clock());
// Takes "status" and "lastError" (texts), "resourceIds" (the texts of an array) and "approvedCeiling"
// (a signed 64-bit integer) from the patch when they have those types; everything else is ignored.
LedgerUpdate ledger_apply_update(const std::filesystem::path& path, const std::string& submit_id, json::Value patch,
                                 const core::Clock& clock = core::system_clock());

}  // namespace jimeng
