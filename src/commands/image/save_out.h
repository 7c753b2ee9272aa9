// Saving an image source's bytes, exactly as they resolve, to files outside the project store: the
// debug folder of the application data folder, a folder of the caller's, the Downloads folder, or a
// path of the caller's. Names made here are safe single components and never replace a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/image/commands.h"
#include "core/result.h"

namespace commands::image {

// The folders the saves use, from the framework's paths; an empty path counts as not found.
struct SaveFolders {
    std::filesystem::path app_data;
    std::filesystem::path downloads;
    std::filesystem::path desktop;
    std::filesystem::path home;
};

// Trimmed, with `"*/:<>?\|`, control characters and U+007F..U+009F dropped, trimmed again and outer
// dots stripped; "storyboard-image" when nothing is left.
std::string sanitize_file_name(std::string_view name);

// The name with "." and the normalised extension behind it, unless it already ends with them (ASCII
// case ignored).
std::string ensure_file_name_extension(std::string_view name, std::string_view extension);

// The path with "." and the normalised extension behind its last component when that has no
// extension (a dot anywhere but first counts; ".." has none); trailing separators go.
std::string ensure_path_extension(std::string_view path, std::string_view extension);

// Creates the file at `wanted`, or at the first free "{stem}-{n}.{ext}" beside it (n = 1 … 9999), and
// gives its path. Claiming the name by creating the file closes the gap between finding a name free
// and writing it. Errors: every name taken, or the system's text.
Result<std::filesystem::path> claim_unique_file_path(const std::filesystem::path& wanted);

Result<std::string> save_image_source_to_app_debug_dir(const SaveFolders& folders, const StoreFolders& store,
                                                       const std::string& source,
                                                       const std::optional<std::string>& category,
                                                       const std::optional<std::string>& suggested_file_name,
                                                       const ImageCommandSettings& settings = {});

Result<std::string> save_image_source_to_directory(const StoreFolders& store, const std::string& source,
                                                   const std::string& target_dir,
                                                   const std::optional<std::string>& suggested_file_name,
                                                   const ImageCommandSettings& settings = {});

Result<std::string> save_image_source_to_downloads(const SaveFolders& folders, const StoreFolders& store,
                                                   const std::string& source,
                                                   const std::optional<std::string>& suggested_file_name,
                                                   const ImageCommandSettings& settings = {});

// Replaces a file at the path atomically, so a failed write leaves the previous one intact.
Result<std::string> save_image_source_to_path(const StoreFolders& store, const std::string& source,
                                              const std::string& target_path,
                                              const ImageCommandSettings& settings = {});

}  // namespace commands::image
