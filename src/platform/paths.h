// Where things live on Linux: the XDG folders in place of the Windows shell folders.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path home_dir();
// A folder from user-dirs.dirs ("DOCUMENTS", "DOWNLOAD", "DESKTOP"), else the fallback under home.
std::filesystem::path user_dir(std::string_view xdg_name, std::string_view fallback);
// The folder of /proc/self/exe.
std::filesystem::path executable_dir();
// $XDG_RUNTIME_DIR, else empty: the caller chooses a private folder of its own then, never a shared one.
std::filesystem::path runtime_dir();
// $XDG_CACHE_HOME (default ~/.cache).
std::filesystem::path cache_home();

}  // namespace platform
