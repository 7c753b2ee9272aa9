// Asset file references ("asset:" + projectId + "/" + fileId) and the stored files they name. A
// reference carries no extension: the file is the one whose name is the file id, or the file id
// followed by "." and an extension.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

struct ParsedFileRef {
    std::string project_id;
    std::string file_id;
};

// Leading "asset:" prefixes and blank or empty pieces are passed over; the last two pieces are the
// project and the file. Error: "Invalid file reference format: {reference}".
Result<ParsedFileRef> parse_asset_file_ref(std::string_view file_ref);

// Whether a folder entry of this name is the stored file with this id.
bool is_stored_file_name(std::string_view name, std::string_view file_id);

// The stored file's path, found without writing or creating anything: the store is read as it lies.
// Error: "Asset file not found: {reference}" when no file matches.
Result<std::filesystem::path> resolve_asset_file_ref(const StoreFolders& folders, std::string_view file_ref);

// The stored file's address: "file://" followed by its absolute path (file:///...), not escaped.
Result<std::string> asset_file_url(const StoreFolders& folders, std::string_view file_ref);

// Deletes the stored file named "projectId/fileId" (no "asset:" prefix); a file id that matches
// nothing is no error. Either part must be a safe path component; the project part may be empty.
Status delete_asset_file(const StoreFolders& folders, std::string_view file_id);

}  // namespace commands::assets
