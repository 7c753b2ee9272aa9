// The stored files of every project kept under the application data folder ("assets"/projectId);
// folders of projects with a root path of their own are not visited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/project_state/store.h"
#include "core/json/record.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

struct AssetFileEntry {
    std::string id;                       // project folder + "/" + the file name up to its first "."
    std::optional<std::string> asset_id;  // never known here: always null
    std::string file_name;
    std::string file_type;  // "image", "video", "audio" or "other", by the name's ending
    std::uint64_t size_bytes = 0;
    std::int64_t created_at = 0;  // the last modification, in whole seconds since 1970-01-01 UTC
    bool is_used = true;          // nothing tracks use yet

    friend bool operator==(const AssetFileEntry&, const AssetFileEntry&) = default;
};

constexpr auto json_record(json::For<AssetFileEntry>) {
    using R = AssetFileEntry;
    return json::record<R>("AssetFileEntry", json::field("id", &R::id), json::field("assetId", &R::asset_id),
                           json::field("fileName", &R::file_name), json::field("fileType", &R::file_type),
                           json::field("sizeBytes", &R::size_bytes), json::field("createdAt", &R::created_at),
                           json::field("isUsed", &R::is_used));
}

std::string to_json_text(const AssetFileEntry& entry);

// "image" for .png .jpg .jpeg .webp .gif, "video" for .mp4 .webm .mov, "audio" for .wav .mp3 (case
// counts), else "other".
std::string asset_file_type(std::string_view file_name);

// Project folders in listing order, each folder's plain files in listing order; symbolic links and
// sub-folders are passed over. No "assets" folder yet: an empty list.
Result<std::vector<AssetFileEntry>> list_all_asset_files(const StoreFolders& folders);

// Nothing is cleaned up yet; the reply is always 0.
Result<std::int64_t> cleanup_unused_asset_files(const StoreFolders& folders);

}  // namespace commands::assets
