/*
 * Edits single ledger records by reading the whole file, changing one entry in memory and writing
 * everything back. Each public function supplies only a small edit; update_record does the
 * locking, lookup, time stamp and saving around it. Reading and writing happen inside one hold of
 * the ledger lock, because an update made by another holder in between would be overwritten.
 */
#include "jimeng/ledger_updates.h"

#include <functional>

#include "core/json/value_read.h"
#include "jimeng/store.h"
#include "jimeng/store_lock.h"

namespace jimeng {
namespace {

// The procedure every update shares; `change` edits the found record.
LedgerUpdate update_record(const std::filesystem::path& path, const std::string& submit_id, const core::Clock& clock,
                           const std::function<void(SubmitRecord&)>& change) {
    // The inner lambda returns a LedgerUpdate of its own, so the outer value has two layers:
    // whether the lock could run it, and what the update gave.
    auto updated = ledger_lock().run([&]() -> LedgerUpdate {
        LedgerFile ledger = load_ledger(path, true);
        auto found = ledger.submits.find(submit_id);
        // An unknown identifier leaves before the write, so the file and its times stay untouched.
        if (found == ledger.submits.end())
            return std::nullopt;
        change(found->second);
        found->second.updated_at = unix_now_secs(clock);
        // Taken after the edit and the stamp, so the caller gets what is written; the loaded
        // ledger itself ends with this lambda.
        SubmitRecord copy = found->second;
        TRY(write_json_atomic(path, ledger));
        return copy;
    });
    // Empty only when the lock did not run the update; a failed save is in the inner result and is
    // passed on below.
    if (!updated)
        return std::unexpected(ledger_lock().broken_text());
    return std::move(*updated);
}

}  // namespace

// Also drops the error of an earlier attempt, which would otherwise stay beside the new status.
LedgerUpdate ledger_mark_submitted(const std::filesystem::path& path, const std::string& submit_id,
                                   const core::Clock& clock) {
    return update_record(path, submit_id, clock, [](SubmitRecord& record) {
        record.status = "submitted";
        record.last_error.reset();
    });
}

LedgerUpdate ledger_mark_pending_approval(const std::filesystem::path& path, const std::string& submit_id,
                                          std::optional<std::int64_t> minimum_credit_ceiling, const JimengError& error,
                                          const core::Clock& clock) {
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) {
        // Without a ceiling the earlier confirmation is kept; a ceiling of 50 replaces it with
        // {"minimumCreditCeiling": 50}.
        record.status = "pendingApproval";
        if (minimum_credit_ceiling)
            record.credit_confirmation = json::Value{{"minimumCreditCeiling", *minimum_credit_ceiling}};
        record.last_error = error.message();
    });
}

LedgerUpdate ledger_mark_recoverable(const std::filesystem::path& path, const std::string& submit_id,
                                     const JimengError& error, const core::Clock& clock) {
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) {
        record.status = "recoverable";
        record.last_error = error.message();
    });
}

LedgerUpdate ledger_record_error(const std::filesystem::path& path, const std::string& submit_id,
                                 const JimengError& error, const core::Clock& clock) {
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) { record.last_error = error.message(); });
}

LedgerUpdate ledger_mark_confirmed(const std::filesystem::path& path, const std::string& submit_id,
                                   std::optional<std::string> node_id, json::Value confirmation,
                                   std::int64_t approved_ceiling, const core::Clock& clock) {
    // The edit moves out of the captured arguments, which works because update_record calls it at
    // most once.
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) {
        record.status = "confirmed";
        record.approved_ceiling = approved_ceiling;
        record.credit_confirmation = std::move(confirmation);
        if (!record.node_id)
            record.node_id = std::move(node_id);
    });
}

LedgerUpdate ledger_set_status(const std::filesystem::path& path, const std::string& submit_id, std::string status,
                               const core::Clock& clock) {
    // The text is stored as given, with no check against the statuses used elsewhere here.
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) { record.status = std::move(status); });
}

LedgerUpdate ledger_apply_update(const std::filesystem::path& path, const std::string& submit_id, json::Value patch,
                                 const core::Clock& clock) {
    // Each member is judged on its own, so one of the wrong type does not block the others. A
    // patch with nothing usable still renews the time stamp and rewrites the ledger.
    return update_record(path, submit_id, clock, [&](SubmitRecord& record) {
        if (const auto* status = json::member(patch, "status"); status && status->is_string())
            record.status = status->get<std::string>();
        if (const auto* ids = json::member(patch, "resourceIds"); ids && ids->is_array()) {
            // The new list replaces the old one: ["a", 3, "b"] stores "a" and "b", and an empty
            // array clears it.
            record.resource_ids.clear();
            for (const auto& id : *ids) {
                if (id.is_string())
                    record.resource_ids.push_back(id.get<std::string>());
            }
        }
        // A null is not a text, so it leaves the stored error as it is.
        if (const auto* last_error = json::member(patch, "lastError"); last_error && last_error->is_string())
            record.last_error = last_error->get<std::string>();
        if (const auto* ceiling = json::member(patch, "approvedCeiling")) {
            if (auto value = json::as_i64(*ceiling))
                record.approved_ceiling = *value;
        }
    });
}

}  // namespace jimeng
