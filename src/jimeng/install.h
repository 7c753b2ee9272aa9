// The component's files in the Jimeng root: the install record, verifying a download by digest and
// size, moving it into place, removing the whole root, and comparing versions.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "jimeng/error.h"
#include "jimeng/paths.h"
#include "jimeng/store_records.h"

namespace jimeng {

// "installed.json", or nothing when it is missing, unreadable or invalid.
std::optional<InstalledMeta> read_installed_meta(const JimengPaths& paths);
Status write_installed_meta(const JimengPaths& paths, const InstalledMeta& meta);

// The file's SHA-256 in lower-case hexadecimal, read as a stream. Errors: "打开文件失败: {}",
// "读取失败: {}".
Result<std::string> sha256_file(const std::filesystem::path& path);
// The computed digest when the file matches the expected digest (compared in lower case) and, unless
// `expected_size` is 0, the expected size. A mismatch deletes the file (code -3, class "verify_failed");
// a file that cannot be hashed is kept (code -1).
std::expected<std::string, JimengError> verify_component_download(const std::filesystem::path& path,
                                                                  std::string_view expected_sha256,
                                                                  std::uint64_t expected_size);
// Moves the verified download over the tool program, mode 0755 set first so the tool never appears
// without it.
Status swap_in_component(const std::filesystem::path& source, const std::filesystem::path& target);
// Deletes the folder and everything in it; a missing folder is no error.
std::expected<void, JimengError> remove_jimeng_component(const std::filesystem::path& dir);

// The numbers of a version text: trimmed, leading "v"/"V" dropped, the part before the first "-",
// split at "."; pieces that are not unsigned 32-bit decimals (an optional "+" allowed) are skipped.
std::vector<std::uint32_t> parse_component_version(std::string_view text);
// True when `listed` is newer than `installed`; missing positions count as 0.
bool compare_versions(std::string_view installed, std::string_view listed);

}  // namespace jimeng
