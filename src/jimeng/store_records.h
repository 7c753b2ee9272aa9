// The records of the bridge's JSON stores: the submissions ledger "submits.json", the catalog cache
// "catalog.json" and the install record "installed.json". Files are written in the pretty layout with
// the keys in the order below; absent optional members are left out, never written as null.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace jimeng {

// Times are whole seconds since 1970-01-01 UTC.
struct SubmitRecord {
    std::string submit_id;
    std::optional<std::string> node_id;
    std::optional<std::string> project_id;
    std::optional<std::string> node_type;
    std::optional<std::string> title;
    std::string status;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> approved_ceiling;
    // Held as given: a JSON null stored here is written as null (and reads back as none).
    std::optional<json::Value> credit_confirmation;
    std::optional<std::string> last_error;
    std::vector<std::string> resource_ids;
    bool operator==(const SubmitRecord&) const = default;
};

struct LedgerFile {
    std::uint32_t schema_version = 1;
    std::map<std::string, SubmitRecord> submits;  // by submission identifier
    bool operator==(const LedgerFile&) const = default;
};

struct CatalogEntry {
    std::int64_t fetched_at = 0;
    json::Value data;  // the listing as the tool gave it, null included
    bool operator==(const CatalogEntry&) const = default;
};

struct CatalogFile {
    std::uint32_t schema_version = 1;
    std::map<std::string, CatalogEntry> entries;  // by cache key
    bool operator==(const CatalogFile&) const = default;
};

struct InstalledMeta {
    std::string version;
    std::string sha256;
    std::uint64_t size = 0;
    std::int64_t installed_at = 0;
    bool operator==(const InstalledMeta&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<SubmitRecord>) {
    using R = SubmitRecord;
    return json::record<R>("SubmitRecord",
        json::field("submitId", &R::submit_id),
        json::field_or_default("nodeId", &R::node_id).omit_when_absent(),
        json::field_or_default("projectId", &R::project_id).omit_when_absent(),
        json::field_or_default("nodeType", &R::node_type).omit_when_absent(),
        json::field_or_default("title", &R::title).omit_when_absent(),
        json::field_or_default("status", &R::status),
        json::field_or_default("createdAt", &R::created_at),
        json::field_or_default("updatedAt", &R::updated_at),
        json::field_or_default("approvedCeiling", &R::approved_ceiling).omit_when_absent(),
        json::field_or_default("creditConfirmation", &R::credit_confirmation).omit_when_absent(),
        json::field_or_default("lastError", &R::last_error).omit_when_absent(),
        json::field_or_default("resourceIds", &R::resource_ids));
}

constexpr auto json_record(json::For<LedgerFile>) {
    using R = LedgerFile;
    return json::record<R>("LedgerFile",
        json::field_or_default("schemaVersion", &R::schema_version),
        json::field_or_default("submits", &R::submits));
}

constexpr auto json_record(json::For<CatalogEntry>) {
    using R = CatalogEntry;
    return json::record<R>("CatalogEntry",
        json::field("fetchedAt", &R::fetched_at),
        json::field("data", &R::data));
}

constexpr auto json_record(json::For<CatalogFile>) {
    using R = CatalogFile;
    return json::record<R>("CatalogFile",
        json::field_or_default("schemaVersion", &R::schema_version),
        json::field_or_default("entries", &R::entries));
}

constexpr auto json_record(json::For<InstalledMeta>) {
    using R = InstalledMeta;
    return json::record<R>("InstalledMeta",
        json::field("version", &R::version),
        json::field("sha256", &R::sha256),
        json::field_or_default("size", &R::size),
        json::field_or_default("installedAt", &R::installed_at));
}
// clang-format on

// The record as the ledger command hands it to the front end: the file's keys and omissions, keys in
// ascending order.
json::Value serialize_submit_record(const SubmitRecord& record);

}  // namespace jimeng
