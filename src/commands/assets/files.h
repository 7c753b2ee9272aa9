// Media the front end (or the director recorder) sends as base64, stored as a new file in the
// project's assets folder. The file is named by a fresh UUID and an extension from the MIME type; the
// reply is its reference "asset:" + projectId + "/" + fileId.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

// `file_name` is accepted for the callers' sake and not used: the extension comes from `mime_type`.
Result<std::string> save_asset_audio(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view file_name, std::string_view mime_type);
Result<std::string> save_asset_image(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view file_name, std::string_view mime_type);
Result<std::string> save_asset_video(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view file_name, std::string_view mime_type);

// Writes one piece of a file being made; fails with the writer's error text.
using PieceWriter = std::function<Status(std::span<const std::uint8_t>)>;

// As write_file_in_one_pass, with the bytes made by `produce` a piece at a time; its own failure (a text
// that does not decode) ends the writing and is the result.
Status write_file_in_pieces(const std::filesystem::path& path, const std::function<Status(const PieceWriter&)>& produce,
                            std::string_view create_failure, std::string_view write_failure);

// Creates (or truncates) the file and writes the bytes in one pass, without a sync. Errors are the
// system's text after `create_failure` or `write_failure`; a failure removes the file it was making.
Status write_file_in_one_pass(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              std::string_view create_failure, std::string_view write_failure);

// A fresh version-4 UUID text (file ids, and the ids of rows the back end makes itself), and the reference
// that names a stored file.
std::string new_random_uuid();
std::string asset_file_ref(std::string_view project_id, std::string_view file_id);

}  // namespace commands::assets
