// The voice list and the model catalog, each kept for twelve hours in the catalog cache so that repeated
// calls do not run the tool.
#pragma once

#include <cstdint>
#include <string>

#include "jimeng/command_road.h"

namespace jimeng {

inline constexpr std::int64_t kCatalogMaxAgeSecs = 43200;

// One page of "voice list" merged into the models gathered so far. Gives whether any model has more and
// the largest next offset (0 when none gave one).
struct VoicePageEnd {
    bool more = false;
    std::int64_t next_offset = 0;
};
VoicePageEnd merge_voice_page(json::Value& models, const json::Value& page);

ToolCall voice_page_call(std::int64_t offset);

Outcome voices(const JimengPaths& paths, const JimengSettings& settings);

// The kind trimmed and lower-cased; refused unless image, video or audio.
std::expected<std::string, JimengError> catalog_kind(std::string_view kind);

Outcome catalog(const std::string& kind, const JimengPaths& paths, const JimengSettings& settings);

Result<json::Value> jimeng_voices(const fw::AppHandle& app);
Result<json::Value> jimeng_catalog(const fw::AppHandle& app, const std::string& kind);

}  // namespace jimeng
