/*
 * Fills a Paths value from platform lookups; two fields copy others, so those must be set first.
 */
#include "framework/standard_paths.h"

#include "platform/paths.h"

namespace fw {

Paths standard_paths(std::string_view identifier) {
    Paths paths;
    paths.app_data = platform::app_data_dir(identifier);
    paths.app_local_data = paths.app_data;
    // With an error code the lookup reports failure instead of throwing, and "/tmp" then takes the
    // place of its empty result.
    std::error_code ec;
    paths.temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        paths.temp = "/tmp";
    paths.home = platform::home_dir();
    paths.documents = platform::user_dir("DOCUMENTS", "Documents");
    paths.downloads = platform::user_dir("DOWNLOAD", "Downloads");
    paths.desktop = platform::user_dir("DESKTOP", "Desktop");
    paths.executable_dir = platform::executable_dir();
    paths.resources = paths.executable_dir;
    return paths;
}

}  // namespace fw
