/*
 * Turns an action text and a JSON payload into one call on the submissions ledger and wraps the
 * result as "record", "items" or "removed". Control enters with the app handle, gets the paths and
 * settings through reply_on_paths, and then branches on the normalized action. An unknown action,
 * or an update without an identifier, is refused before the ledger is touched, while failed writes
 * come back as errors with code -1.
 */
#include "jimeng/ledger_command.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/text_unicode.h"
#include "jimeng/ledger_updates.h"
#include "jimeng/store.h"

namespace jimeng {
namespace {

// The "record" member is present even without a record, as null, so "get" or "update" with an
// unknown identifier is answered rather than failed.
json::Value record_reply(const std::optional<SubmitRecord>& record) {
    return {{"record", record ? serialize_submit_record(*record) : json::Value(nullptr)}};
}

// The identifier is made here and a "submitId" in the payload is not read; the caller learns it
// from the returned record. One clock reading fills both times, so they start equal.
Outcome prepare(const json::Value& payload, const std::filesystem::path& ledger, const core::Clock& clock) {
    SubmitRecord record;
    record.submit_id = new_submit_id();
    record.status = "prepared";
    record.node_id = text_of(payload, "nodeId");
    record.project_id = text_of(payload, "projectId");
    record.node_type = text_of(payload, "nodeType");
    record.title = text_of(payload, "title");
    record.created_at = record.updated_at = unix_now_secs(clock);
    auto stored = ledger_upsert(ledger, std::move(record), clock);
    if (!stored)
        return std::unexpected(jimeng_other_error(-1, "台账写入失败: " + stored.error()));
    return record_reply(*stored);
}

Outcome update(const json::Value& payload, const std::filesystem::path& ledger, const core::Clock& clock) {
    auto submit_id = text_of(payload, "submitId");
    // A missing and a blank identifier both end up empty and are refused. Otherwise the trimmed
    // text is the key, so " a1 " updates "a1".
    std::string key(submit_id ? text::trim(*submit_id) : std::string_view());
    if (key.empty())
        return refuse("update 需要 submitId");
    auto updated = ledger_apply_update(ledger, key, payload, clock);
    if (!updated)
        return std::unexpected(jimeng_other_error(-1, "台账更新失败: " + updated.error()));
    return record_reply(*updated);
}

}  // namespace

std::string normalize_ledger_action(std::string_view action) {
    return text::to_lower(text::trim(action));
}

Outcome submit_ledger(std::string_view action, const json::Value& payload, const JimengPaths& paths,
                      const JimengSettings& settings) {
    const auto ledger = paths.ledger_path();
    const std::string normalized = normalize_ledger_action(action);
    if (normalized == "prepare")
        return prepare(payload, ledger, *settings.clock);
    if (normalized == "get")
        return record_reply(ledger_get(ledger, text_of(payload, "submitId").value_or("")));
    if (normalized == "list") {
        json::Value items = json::Value::array();
        for (const auto& record : ledger_list(ledger))
            items.push_back(serialize_submit_record(record));
        return json::Value{{"items", std::move(items)}};
    }
    if (normalized == "update")
        return update(payload, ledger, *settings.clock);
    if (normalized == "remove") {
        auto removed = ledger_remove(ledger, text_of(payload, "submitId").value_or(""));
        if (!removed)
            return std::unexpected(jimeng_other_error(-1, "台账删除失败: " + removed.error()));
        return json::Value{{"removed", *removed}};
    }
    // The message shows the normalized text: " Foo " is reported as "foo".
    return refuse(fmt::format("未知 action: {}（支持 prepare/get/list/update/remove）", normalized));
}

Result<json::Value> jimeng_submit_ledger(const fw::AppHandle& app, const std::string& action,
                                         const std::optional<json::Value>& payload) {
    // An absent payload becomes JSON null, so the actions can take a plain reference.
    const json::Value given_payload = payload.value_or(json::Value(nullptr));
    return reply_on_paths(app, [&](const JimengPaths& paths, const JimengSettings& settings) {
        return submit_ledger(action, given_payload, paths, settings);
    });
}

}  // namespace jimeng
