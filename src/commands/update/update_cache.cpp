/*
 * Decides which names and paths the updater may use in its cache folder. The two name functions do
 * not check the version they are given, so check_installer_version has to run before them. Nothing
 * here creates the folder or a file.
 */
#include "commands/update/update_cache.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"

namespace commands::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxVersionLength = 64;

// No slash is among these, so a version cannot add a path component.
bool version_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
           c == '_' || c == '-';
}

}  // namespace

Result<fs::path> update_cache_dir(const fw::AppHandle& app) {
    const fs::path& app_data = app.paths().app_data;
    if (app_data.empty())
        return std::unexpected(std::string("app data dir: the application data folder is unknown"));
    return app_data / "update_cache";
}

Status check_installer_version(std::string_view version) {
    if (version.empty() || version.size() > kMaxVersionLength || version == "." || version == ".." ||
        !std::ranges::all_of(version, version_character))
        return std::unexpected(
            fmt::format("invalid version for an installer file name: {}", text::debug_quote(version)));
    return {};
}

std::string installer_file_name(std::string_view version) {
    return fmt::format("{}-installer.run", version);
}

std::string part_file_name(std::string_view version) {
    return fmt::format("{}-installer.part", version);
}

Status check_update_cache_file(const fs::path& cache, const fs::path& path) {
    // Resolves ".." in the text alone: "/c/x/../a.run" becomes "/c/a.run" and passes for cache
    // "/c", while "/c/../a.run" becomes "/a.run" and is refused.
    const fs::path normal = path.lexically_normal();
    std::error_code ec;
    const auto status = fs::symlink_status(normal, ec);
    // A status that cannot be read is neither of the two types, so such a path is refused.
    const bool regular_or_missing =
        status.type() == fs::file_type::regular || status.type() == fs::file_type::not_found;
    if (!normal.is_absolute() || !normal.has_filename() || normal.parent_path() != cache.lexically_normal() ||
        !regular_or_missing)
        return std::unexpected(fmt::format("not a file of the update cache: {}", path.string()));
    return {};
}

bool checksum_matches(std::string_view digest_hex, std::string_view expected) {
    // Only the expected side is lowered, so digest_hex must already be in lower case.
    return digest_hex == text::ascii_lower(expected);
}

}  // namespace commands::update
