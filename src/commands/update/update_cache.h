// The folder "update_cache" of the application data folder, where the installer is downloaded, and the
// rules that keep every file the updater hashes, deletes or runs inside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/app.h"

namespace commands::update {

// "app data dir: {}" when the framework knows no application data folder.
Result<std::filesystem::path> update_cache_dir(const fw::AppHandle& app);

// A version names files only when it is 1 to 64 characters of 0-9 A-Z a-z . + _ - and not "." or "..".
Status check_installer_version(std::string_view version);
// "{version}-installer.run" and "{version}-installer.part".
std::string installer_file_name(std::string_view version);
std::string part_file_name(std::string_view version);

// The path must name an entry directly inside the update cache that is a regular file (not a link) or
// does not exist; otherwise "not a file of the update cache: {}".
Status check_update_cache_file(const std::filesystem::path& cache, const std::filesystem::path& path);

// The expected text compared as given, upper-case hex digits read as lower-case ones.
bool checksum_matches(std::string_view digest_hex, std::string_view expected);

}  // namespace commands::update
