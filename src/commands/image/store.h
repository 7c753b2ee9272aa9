// The project image store: images kept in a project's images folder under the MD5 of their bytes, so
// the same image is stored once however often it arrives, and the diagnostic file persist_debug.log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/clock.h"
#include "core/result.h"

namespace commands::image {

using project_state::StoreFolders;

inline constexpr std::string_view kLogTarget = "app_lib::commands::image";

// root/projectId/images when a root is given (the empty root included); else the default project
// folder's projectId/images, or its images folder for a blank id. Created when missing. A non-empty
// project id must be one safe path component. A folder whose name the page cannot carry is refused as
// text::page_path_text refuses it, before it is made.
Result<std::filesystem::path> resolve_images_dir(const StoreFolders& folders,
                                                 const std::optional<std::string>& project_root,
                                                 std::string_view project_id);

// The 32 lower-case hexadecimal digits of the MD5 of the bytes, which name stored images.
std::string content_digest(std::span<const std::uint8_t> bytes);
// The content digest, ".", and the normalised extension.
std::string content_file_name(std::span<const std::uint8_t> bytes, std::string_view extension);

// Stores the bytes under their content name and gives the stored path as "/"-separated text. A file of
// that name is kept when it is a regular file of the same size; anything else there is replaced
// atomically. Errors: those of resolve_images_dir, "Failed to persist generated image: {}", "Failed to
// verify persisted image {}: {}; dir_first5={}".
Result<std::string> persist_generated_image(const StoreFolders& folders, std::span<const std::uint8_t> bytes,
                                            std::string_view extension, const std::optional<std::string>& project_root,
                                            std::string_view project_id,
                                            const core::Clock& clock = core::system_clock());

// The path as text with "/" separators, relative to `base` when the path lies under it. The page names
// the file by it again, so a path whose text (relative or whole) is not UTF-8 is refused as
// text::page_path_text refuses it, never renamed.
Result<std::string> relative_path_text(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& base = std::nullopt);

// "[\"a\", \"b\"]": the names of the first five entries of the folder that can be read, quoted; "[]"
// when it cannot be listed.
std::string first_entries_text(const std::filesystem::path& folder);

// Appends the message and a line feed to persist_debug.log in the application data folder, which is
// not created for it. Gives the log file's path when it could be opened, else nothing; never fails.
std::optional<std::filesystem::path> append_persist_debug_log(const std::filesystem::path& app_data,
                                                              std::string_view message);

}  // namespace commands::image
