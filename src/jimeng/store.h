// The ledger and catalog stores: every operation reads its file afresh and every change rewrites it
// whole, under one process-wide lock per store. A failure (an exception) inside an operation breaks
// that store's lock for the rest of the process, so no later operation works on a half-changed file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "jimeng/store_records.h"

namespace jimeng {

// The sibling every atomic write of `path` goes through: its file name followed by ".tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& path);
// Whole seconds since 1970-01-01 UTC; 0 for a clock before then.
std::int64_t unix_now_secs(const core::Clock& clock);

// Creates the parent folder and replaces the file atomically with the record in the pretty layout.
// Errors: "路径无父目录: {}", "创建目录失败 {}: {}", "写临时文件失败 {}: {}", "原子换入失败 {} -> {}: {}".
Status write_json_atomic(const std::filesystem::path& path, const LedgerFile& ledger);
Status write_json_atomic(const std::filesystem::path& path, const InstalledMeta& meta);

// The ledger in the file, never failing: a missing file is empty; an unreadable or damaged one is empty
// with a warning, and with `move_damaged` a damaged file is first renamed to its name + ".corrupt".
// The caller holds the ledger lock.
LedgerFile load_ledger(const std::filesystem::path& path, bool move_damaged);

std::optional<SubmitRecord> ledger_get(const std::filesystem::path& path, const std::string& submit_id);
// Newest first (by `createdAt`), then by identifier.
std::vector<SubmitRecord> ledger_list(const std::filesystem::path& path);
// Stores the record under its identifier, keeping the stored `createdAt` and stamping a zero
// `updatedAt` with the clock. A ledger that exists but cannot be read is left alone: the call fails.
Result<SubmitRecord> ledger_upsert(const std::filesystem::path& path, SubmitRecord record,
                                   const core::Clock& clock = core::system_clock());
// True when a record was removed.
Result<bool> ledger_remove(const std::filesystem::path& path, const std::string& submit_id);

// The catalog in the file; anything wrong with the file gives an empty catalog.
CatalogFile load_catalog(const std::filesystem::path& path);
// The entry's data when it was fetched at most `max_age_secs` before `now` (or in the future).
std::optional<json::Value> catalog_get(const std::filesystem::path& path, const std::string& key, std::int64_t now,
                                       std::int64_t max_age_secs);
Status catalog_put(const std::filesystem::path& path, const std::string& key, json::Value data, std::int64_t now);

}  // namespace jimeng
