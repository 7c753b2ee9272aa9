/*
 * Handles the component's files on disk: the install record, the check of a download, the swap
 * into place and the removal; it also compares version texts. The digest and size checks delete a
 * file that fails them, and the swap does no checking of its own, so a download has to be verified
 * before it is swapped in. Failures given as a JimengError carry -1 for local trouble and -3 with
 * class verify_failed for a rejected download, which lets callers tell the two apart.
 */
#include "jimeng/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "core/decimal.h"
#include "core/json/record.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/read_file.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/text_unicode.h"
#include "core/unique_fd.h"
#include "jimeng/store.h"

namespace jimeng {
namespace {

constexpr std::int32_t kLocalFailure = -1;
constexpr std::int32_t kRejectedDownload = -3;

JimengError rejected_download(std::string message) {
    return {OtherError{.code = kRejectedDownload, .message = std::move(message), .error_class = "verify_failed"}};
}

// Whether the entry's attributes can be read (normally: whether it exists).
bool present(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present.
    auto status = std::filesystem::symlink_status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

// A missing, unreadable or malformed record reads as none; the caller cannot tell these cases
// apart.
std::optional<InstalledMeta> read_installed_meta(const JimengPaths& paths) {
    auto bytes = read_file_bytes(paths.installed_meta_path());
    if (!bytes)
        return std::nullopt;
    auto meta = json::from_text<InstalledMeta>(*bytes);
    if (!meta)
        return std::nullopt;
    return std::move(*meta);
}

Status write_installed_meta(const JimengPaths& paths, const InstalledMeta& meta) {
    return write_json_atomic(paths.installed_meta_path(), meta);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected("打开文件失败: " + os_error_text(errno));
    return map_error(sha256_hex_of_fd(fd.get()), prefix("读取失败: "));
}

std::expected<std::string, JimengError> verify_component_download(const std::filesystem::path& path,
                                                                  std::string_view expected_sha256,
                                                                  std::uint64_t expected_size) {
    // A digest that cannot be computed leaves the file in place and counts as a local failure, not
    // as a rejected download.
    auto digest = sha256_file(path);
    if (!digest)
        return std::unexpected(jimeng_other_error(kLocalFailure, "校验读取失败: " + digest.error()));
    std::error_code ignored;
    // Hex digits compare without regard to case, so AB12 matches ab12.
    if (text::to_lower(*digest) != text::to_lower(expected_sha256)) {
        std::filesystem::remove(path, ignored);
        return std::unexpected(rejected_download(
            fmt::format("组件 sha256 不匹配（期望 {}，实际 {}）——已丢弃下载文件", expected_sha256, *digest)));
    }
    // An expected size of 0 turns the size check off, and the digest alone decides.
    if (expected_size == 0)
        return *digest;
    std::error_code ec;
    std::uint64_t actual = std::filesystem::file_size(path, ec);
    // An unreadable size becomes 0, which cannot equal the nonzero expected size, so the file is
    // rejected below.
    if (ec)
        actual = 0;
    if (actual != expected_size) {
        std::filesystem::remove(path, ignored);
        return std::unexpected(
            rejected_download(fmt::format("组件大小不符（期望 {}，实际 {}）——已丢弃下载文件", expected_size, actual)));
    }
    return *digest;
}

Status swap_in_component(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
            return std::unexpected("创建目录失败: " + os_error_text(ec));
    }
    // The mode goes on before the rename, so the program never stands in place without it.
    std::filesystem::permissions(source, std::filesystem::perms(0755), std::filesystem::perm_options::replace, ec);
    std::error_code first;
    // A rename replaces an existing file in one step, so normally nothing more is needed. Both
    // paths must be on the same file system.
    std::filesystem::rename(source, target, first);
    if (!first)
        return {};
    // With nothing at the target, clearing it could not help, so the first error is final.
    if (!present(target))
        return std::unexpected("换入组件失败: " + os_error_text(first));
    std::error_code removal;
    std::filesystem::remove(target, removal);
    if (removal) {
        return std::unexpected(
            fmt::format("移除旧组件失败: {}（rename 原错误: {}）", os_error_text(removal), os_error_text(first)));
    }
    std::error_code second;
    std::filesystem::rename(source, target, second);
    if (second)
        return std::unexpected("换入组件失败: " + os_error_text(second));
    return {};
}

std::expected<void, JimengError> remove_jimeng_component(const std::filesystem::path& dir) {
    // A folder that is already gone counts as removed.
    if (!present(dir))
        return {};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) {
        return std::unexpected(jimeng_other_error(
            kLocalFailure, fmt::format("移除组件失败 {}: {}", text::path_text(dir), os_error_text(ec))));
    }
    return {};
}

// "v1.2.0-beta" gives {1, 2, 0}: the prefix and everything from the first hyphen on are cut. A
// part that is not a number is dropped rather than read as 0, so "1.x.3" gives {1, 3}, and a text
// without numbers gives an empty list.
std::vector<std::uint32_t> parse_component_version(std::string_view version) {
    std::string_view rest = text::trim(version);
    while (rest.starts_with('v') || rest.starts_with('V'))
        rest.remove_prefix(1);
    rest = rest.substr(0, rest.find('-'));
    std::vector<std::uint32_t> numbers;
    while (true) {
        std::size_t dot = rest.find('.');
        if (auto number = core::parse_unsigned_decimal<std::uint32_t>(rest.substr(0, dot)))
            numbers.push_back(*number);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return numbers;
}

// True when the listed version is newer. Parts compare as numbers from the left, so 1.9.0 against
// 1.10.0 is true because 9 < 10, while 1.2.0-beta against 1.2.0 is false because the suffix is
// cut.
bool compare_versions(std::string_view installed, std::string_view listed) {
    auto a = parse_component_version(installed);
    auto b = parse_component_version(listed);
    // A listed version without any number does not count as newer.
    if (b.empty())
        return false;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The shorter list is filled up with zeros, so 1.2 and 1.2.0 are equal.
        std::uint32_t left = i < a.size() ? a[i] : 0;
        std::uint32_t right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right;
    }
    return false;
}

}  // namespace jimeng
