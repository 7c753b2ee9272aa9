/*
 * Deals with file names that are not UTF-8. One function gives a path as text, or an error showing
 * its lossy form; the other takes such a lossy text and walks it part by part, looking in the real
 * folders for the path it stands for.
 */
#include "core/path_text.h"

#include <fmt/format.h>

#include <system_error>

namespace text {

Result<std::string> page_path_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (is_valid_utf8(bytes))
        return bytes;
    return std::unexpected(
        fmt::format("“{}”里有不是 UTF-8 编码的名字（认不出的字显示为 �），程序没法使用它。"
                    "请在文件管理器里把它改成别的名字后再试。",
                    path_text(path)));
}

namespace {

// U+FFFD, which path_text shows in place of bytes that are not UTF-8.
constexpr std::string_view kShownForNonUtf8 = "\xEF\xBF\xBD";

// The entry of `folder` whose name is not UTF-8 and reads as `shown`; nothing when there is none.
std::optional<std::filesystem::path> entry_shown_as(const std::filesystem::path& folder, const std::string& shown) {
    std::filesystem::path listed = folder;
    // Only the listing uses ".": the result is built on folder, so a relative path stays relative.
    if (listed.empty())
        listed = ".";
    std::error_code ec;
    std::filesystem::directory_iterator it(listed, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::filesystem::path name = it->path().filename();
        // A name that truly contains U+FFFD is valid UTF-8 and does not count.
        if (!is_valid_utf8(name.native()) && utf8_lossy(name.native()) == shown)
            return folder / name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> unusable_path_behind(std::string_view shown) {
    if (shown.find(kShownForNonUtf8) == std::string_view::npos)
        return std::nullopt;
    std::filesystem::path found;
    bool renamed = false;
    for (const auto& part : std::filesystem::path(shown)) {
        std::error_code ec;
        auto as_given = found / part;
        // symlink_status does not follow a link, so a dangling one still exists here.
        if (std::filesystem::exists(std::filesystem::symlink_status(as_given, ec))) {
            found = std::move(as_given);
            continue;
        }
        if (part.native().find(kShownForNonUtf8) == std::string::npos)
            return std::nullopt;
        auto behind = entry_shown_as(found, part.native());
        if (!behind)
            return std::nullopt;
        found = std::move(*behind);
        renamed = true;
    }
    // When every part exists as given, the text already names a real path and nothing is returned.
    return renamed ? std::optional(std::move(found)) : std::nullopt;
}

}  // namespace text
