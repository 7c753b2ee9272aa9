/*
 * Looks up front-end files by key in a folder on disk at each request and keeps no copy of its
 * own.
 */
#include "framework/browser/folder_files.h"

#include "core/read_file.h"

namespace fw::browser {

std::optional<std::string> FolderFiles::get(std::string_view key) const {
    // Joining an absolute path would replace root_, so the key's leading slash goes: "/a.js"
    // becomes "a.js".
    std::filesystem::path relative = std::filesystem::path(std::string(key)).relative_path();
    for (const auto& part : relative) {
        if (part == "..")
            return std::nullopt;
    }
    std::filesystem::path file = root_ / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    auto content = read_file_bytes(file);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

std::vector<std::string> FolderFiles::script_hashes_for(std::string_view) const {
    return {};
}

}  // namespace fw::browser
