// Media downloads from plain http(s) addresses: to a path the front end chose, with the extension the
// address or the content type names, or into a project's images folder under the content's name. Both
// trace their progress in persist_debug.log; logged and traced addresses leave out their query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/image/commands.h"

namespace commands::image {

// Trimmed, leading dots dropped, ASCII lower-cased, "jpeg" → "jpg"; empty stays empty.
std::string canonical_extension(std::string_view extension);

// The address's own extension when it is one of the accepted ones, else the content type's; never the
// body's: the file is named as the address or the server names it, and a name the user chose stays.
std::optional<std::string> infer_download_extension(std::string_view url, std::optional<std::string_view> content_type);

// The target with its extension set to `extension` unless it already names it (in any case).
std::string apply_download_extension(std::string_view target, const std::optional<std::string>& extension);

// Replaces a file at the path atomically. Replies the written path.
Result<std::string> download_asset_to_path(const StoreFolders& folders, const std::string& url,
                                           const std::string& target_path, const ImageCommandSettings& settings = {});

// Stores the body under its MD5 in the project's images folder; replies the path relative to the root
// when one is given.
Result<std::string> download_asset_to_local(const StoreFolders& folders, const std::string& url,
                                            const std::optional<std::string>& project_root,
                                            const std::optional<std::string>& project_id,
                                            const ImageCommandSettings& settings = {});

}  // namespace commands::image
