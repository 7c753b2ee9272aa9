/*
 * Takes the store's folders from the application's paths and gives its callers their file access,
 * with a failed read returned as an error.
 */
#include "commands/project_state/store.h"

#include "core/read_file.h"

#include <sys/stat.h>

namespace commands::project_state {

StoreFolders store_folders(const fw::AppHandle& app) {
    return {app.paths().app_data, app.paths().executable_dir};
}

bool metadata_readable(const std::filesystem::path& path) {
    struct stat info {};
    // The errno is dropped, so callers cannot tell absence from denied access.
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_project_file(const std::filesystem::path& path) {
    return read_user_utf8_file(path, {});
}

}  // namespace commands::project_state
