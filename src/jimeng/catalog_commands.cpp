/*
 * Answers the voice list and the model catalog from a cache, running the tool only when the cache
 * has no usable entry. Both look up a key, run the tool, store the data and return it; a failed
 * store is only logged. The catalog is a single run, while the voice list is gathered page by page
 * and merged by model. They share one cache path, under the key "voices" and the checked kind.
 */
#include "jimeng/catalog_commands.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "core/text_unicode.h"
#include "jimeng/log_target.h"
#include "jimeng/store.h"

namespace jimeng {
namespace {

constexpr std::uint64_t kListSecs = 60;
constexpr int kMaxVoicePages = 10;

// The member when it is an integer that fits a signed 64-bit value.
std::optional<std::int64_t> integer_member(const json::Value& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    auto value = json::as_i64(*found);
    return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

}  // namespace

VoicePageEnd merge_voice_page(json::Value& models, const json::Value& page) {
    VoicePageEnd end;
    // A page of the wrong shape adds nothing and reports no more, which ends the loop in voices.
    if (!page.is_object())
        return end;
    auto page_models = page.find("models");
    if (page_models == page.end() || !page_models->is_object())
        return end;
    for (const auto& [key, model] : page_models->items()) {
        // Indexing adds a null entry for a model not met before, and the null check then gives it
        // its empty form. A model whose value is not an object still gets that entry.
        auto& merged = models[key];
        if (merged.is_null())
            merged = json::Value{{"items", json::Value::array()}, {"totalCount", 0}};
        if (!model.is_object())
            continue;
        if (auto items = model.find("items"); items != model.end() && items->is_array()) {
            // Items are appended in page order and repeats are kept.
            for (const auto& item : *items)
                merged["items"].push_back(item);
        }
        // The total is replaced, not summed, so the last page that gives one decides it.
        if (auto total = integer_member(model, "totalCount"))
            merged["totalCount"] = *total;
        // One model with more is enough: false for one and true for another gives true.
        if (auto more = model.find("hasMore"); more != model.end() && more->is_boolean())
            end.more = end.more || more->get<bool>();
        if (auto next = integer_member(model, "nextOffset"))
            end.next_offset = std::max(end.next_offset, *next);
    }
    return end;
}

ToolCall voice_page_call(std::int64_t offset) {
    return {{"voice", "list", "--count", "100", "--offset", std::to_string(offset)}, kListSecs};
}

Outcome voices(const JimengPaths& paths, const JimengSettings& settings) {
    const auto cache = paths.catalog_path();
    // The time is read once, before the runs, so the stored entry's age also counts the time spent
    // fetching.
    const std::int64_t now = unix_now_secs(*settings.clock);
    if (auto cached = catalog_get(cache, "voices", now, kCatalogMaxAgeSecs))
        return std::move(*cached);
    json::Value models = json::Value::object();
    std::int64_t offset = 0;
    for (int run = 0; run < kMaxVoicePages; ++run) {
        // A failed page returns its error at once; the pages gathered so far are dropped and
        // nothing is cached.
        json::Value page = TRY(run_call(voice_page_call(offset), paths, settings));
        VoicePageEnd end = merge_voice_page(models, page);
        // An offset that does not advance also ends the loop. If the first page says more but
        // gives no next offset, 0 <= 0 stops it from asking for the same page again.
        if (!end.more || end.next_offset <= offset)
            break;
        offset = end.next_offset;
    }
    json::Value list = {{"models", std::move(models)}};
    if (auto stored = catalog_put(cache, "voices", list, now); !stored)
        LOG_WARN(kCommandsLogTarget, "jimeng voices 缓存写入失败（不影响返回）: {}", stored.error());
    return list;
}

std::expected<std::string, JimengError> catalog_kind(std::string_view kind) {
    // The result doubles as the cache key, so " Video " and "video" share one entry, and no
    // accepted kind can clash with "voices".
    std::string normalized = text::to_lower(text::trim(kind));
    if (normalized != "image" && normalized != "video" && normalized != "audio")
        return refuse("kind 只支持 image / video / audio");
    return normalized;
}

// Takes the kind as it is, for both the key and the command line, so callers should pass it
// through catalog_kind first.
Outcome catalog(const std::string& kind, const JimengPaths& paths, const JimengSettings& settings) {
    const auto cache = paths.catalog_path();
    const std::int64_t now = unix_now_secs(*settings.clock);
    if (auto cached = catalog_get(cache, kind, now, kCatalogMaxAgeSecs))
        return std::move(*cached);
    json::Value data = TRY(run_call(ToolCall{{"model", "list", "--type", kind}, kListSecs}, paths, settings));
    if (auto stored = catalog_put(cache, kind, data, now); !stored)
        LOG_WARN(kCommandsLogTarget, "jimeng catalog 缓存写入失败（不影响返回）: {}", stored.error());
    return data;
}

Result<json::Value> jimeng_voices(const fw::AppHandle& app) {
    return reply_on_paths(
        app, [](const JimengPaths& paths, const JimengSettings& settings) { return voices(paths, settings); });
}

Result<json::Value> jimeng_catalog(const fw::AppHandle& app, const std::string& kind) {
    return reply_checked(app, catalog_kind(kind), catalog);
}

}  // namespace jimeng
