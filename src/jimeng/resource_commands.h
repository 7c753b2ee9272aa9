// Resources: a local file or an address uploaded into a project, and a resource's file downloaded into a
// folder, with the file that arrived named in the reply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jimeng/command_road.h"
#include "jimeng/params.h"

namespace jimeng {

std::expected<ToolCall, JimengError> resource_upload_call(const ResourceUploadParams& params);

// One regular file of a watched folder, with what shows that it changed.
struct FileStamp {
    std::filesystem::path path;
    std::optional<std::filesystem::file_time_type> modified;
    std::optional<std::uintmax_t> size;
};

// The regular files directly in the folder (links followed); unreadable entries are skipped, an
// unlistable folder gives none.
std::vector<FileStamp> list_files(const std::filesystem::path& folder);

// The file a download put into a watched folder: the newest one that was not there before, else the
// newest one whose time or size changed, else none.
std::optional<std::filesystem::path> downloaded_file(const std::vector<FileStamp>& before,
                                                     std::vector<FileStamp> after);

// Refuses a blank or option-like identifier before anything is touched.
std::expected<std::string, JimengError> checked_resource_id(const ResourceDownloadParams& params);

Outcome resource_download(const ResourceDownloadParams& params, const std::string& resource_id,
                          const JimengPaths& paths, const JimengSettings& settings);

Result<json::Value> jimeng_resource_upload(const fw::AppHandle& app, const ResourceUploadParams& params);
Result<json::Value> jimeng_resource_download(const fw::AppHandle& app, const ResourceDownloadParams& params);

}  // namespace jimeng
