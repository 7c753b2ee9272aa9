// What a storyboard folder holds: the material under "assets" and one folder per episode under
// "outputs" with its shot prompt file and further Markdown files. Reads the file system only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/types.h"

namespace commands::dir_scan {

struct StoryboardFileEntry {
    std::string file_type;  // "character", "scene", "prop" or "other"
    std::string file_name;
    std::string relative_path;  // "assets/{name}"
};

struct StoryboardFileRef {
    std::string file_name;
    std::string relative_path;  // "outputs/{episode folder}/{name}"
};

struct StoryboardEpisode {
    std::string name;  // "EP" and the index, at least two digits
    std::uint32_t index = 0;
    std::optional<StoryboardFileRef> shot_file;
    std::vector<StoryboardFileRef> other_files;
};

struct StoryboardScanResult {
    std::string root_path;
    std::vector<StoryboardFileEntry> assets;
    std::vector<StoryboardEpisode> episodes;
};

constexpr auto json_record(json::For<StoryboardFileEntry>) {
    using R = StoryboardFileEntry;
    return json::record<R>("StoryboardFileEntry", json::field("fileType", &R::file_type),
                           json::field("fileName", &R::file_name), json::field("relativePath", &R::relative_path));
}
constexpr auto json_record(json::For<StoryboardFileRef>) {
    using R = StoryboardFileRef;
    return json::record<R>("StoryboardFileRef", json::field("fileName", &R::file_name),
                           json::field("relativePath", &R::relative_path));
}
constexpr auto json_record(json::For<StoryboardEpisode>) {
    using R = StoryboardEpisode;
    return json::record<R>("StoryboardEpisode", json::field("name", &R::name), json::field("index", &R::index),
                           json::field("shotFile", &R::shot_file), json::field("otherFiles", &R::other_files));
}
constexpr auto json_record(json::For<StoryboardScanResult>) {
    using R = StoryboardScanResult;
    return json::record<R>("StoryboardScanResult", json::field("rootPath", &R::root_path),
                           json::field("assets", &R::assets), json::field("episodes", &R::episodes));
}

std::string to_json_text(const StoryboardScanResult& result);

// The episode number a folder name gives: the digits after "ep" (names of four or more bytes), else
// after the first character; 0 when that rest is not an unsigned 32-bit decimal ("+" allowed).
std::uint32_t episode_index(std::string_view folder_name);
// "EP" and the index padded to two digits: EP00, EP07, EP123.
std::string episode_name(std::uint32_t index);

// Fails only for the path itself: "目录不存在: {path}" or "路径不是目录: {path}".
Result<StoryboardScanResult> scan_storyboard_directory(const std::string& path);

// The whole file as text; "Failed to read file {path}: {e}" when it cannot be read or is not UTF-8, or
// when `room` has none for its reply. A path the scan listed with names that are not UTF-8 is refused in
// the plain words for such names (text::page_path_text).
Result<std::string> read_text_file(const std::string& path, const fw::ReplyRoom& room = {});

}  // namespace commands::dir_scan
