/*
 * Downloads one http or https address and stores the body, either at a path the caller names or in
 * the project's image store. Both commands share fetch, which turns each failure into a line for
 * the debug log and a reply for the user, and both confirm through verify_written that the file
 * exists. They differ in how they pick the extension: the named path follows the address and then
 * the Content-Type, while the store follows substrings of the address alone. Nothing is written
 * until the whole body has arrived.
 */
#include "commands/image/download.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/http_client.h"
#include "core/http_headers.h"
#include "core/http_status.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/text_unicode.h"

namespace commands::image {
namespace {

// Lower case and without a dot, the form canonical_extension produces; "jpg" therefore also covers
// addresses ending in .jpeg.
constexpr std::array<std::string_view, 11> kAcceptedExtensions = {"png", "jpg", "gif", "bmp",  "svg", "pdf",
                                                                  "cbz", "cbr", "zip", "webp", "avif"};

// Looked up with the type in lower case and its parameters removed, so new names must be entered
// that way.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kContentTypes = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/svg+xml", "svg"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/x-zip-compressed", "zip"},
    {"application/x-cbz", "cbz"},
    {"application/x-cbr", "cbr"},
    {"application/vnd.comicbook+zip", "cbz"},
    {"application/vnd.comicbook-rar", "cbr"},
}};

// Address endings of stored media, first match wins; the test is a plain substring test. The ending names
// the file only: the bytes are stored as received, so a WebM address is stored as .mp4, a WAV one as .mp3.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kLocalEndings = {{
    {".mp4", "mp4"},
    {".webm", "mp4"},
    {".mov", "mp4"},
    {".mp3", "mp3"},
    {".wav", "mp3"},
    {".m4a", "mp3"},
    {".aac", "mp3"},
    {".webp", "webp"},
    {".gif", "gif"},
    {".jpg", "jpg"},
    {".jpeg", "jpg"},
}};

// The last non-empty component of a path whose components `separators` divide.
std::string_view last_component(std::string_view path, std::string_view separators) {
    // Trailing separators are dropped first, so "a/b//" gives "b"; a path of separators alone
    // gives an empty view.
    while (!path.empty() && separators.find(path.back()) != std::string_view::npos)
        path.remove_suffix(1);
    const auto at = path.find_last_of(separators);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// What follows the last dot, when there is a dot that is not the first character.
std::optional<std::string_view> extension_of(std::string_view component) {
    // A name such as ".png" counts as having no extension, while "a." has an empty one.
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return component.substr(dot + 1);
}

// content_type stays empty when the header is missing or holds anything but visible ASCII.
struct Fetched {
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_type;
};

// One GET, bounded in time and size while the bytes arrive, redirects over http and https only. Each
// failure gives its trace line (after `trace_prefix`) and its reply.
struct FetchFailure {
    // The two texts part ways: the trace goes to the debug log, the reply back to the caller.
    std::string trace;
    std::string reply;
};

// Touches neither the disk nor the log; the callers write the trace under their own prefix. The
// time and size limits come from the settings for remote sources.
std::expected<Fetched, FetchFailure> fetch(std::string_view url, const RemoteSourceLimits& limits) {
    http::Request request = http::Request::get(std::string(url));
    request.follow_redirects = true;
    request.timeouts.connect = limits.connect;
    request.timeouts.idle = limits.idle;
    request.max_body_bytes = limits.max_bytes;
    // A failed status is reported by its status text alone, so no part of its body is needed.
    request.max_error_body_bytes = 0;
    auto response = http::Client().send(request);
    if (!response) {
        const auto& error = response.error();
        // An error after the response head, or a body over the limit, means the server did answer,
        // so it is reported as a failed read rather than a failed request.
        if (error.after_head() || error.kind == http::ErrorKind::TooLarge)
            return std::unexpected(FetchFailure{"READ FAIL: " + error.message, "读取响应失败: " + error.message});
        return std::unexpected(FetchFailure{"REQUEST FAIL: " + error.message, "下载失败: " + error.message});
    }
    if (!response->success()) {
        const std::string status = http::status_text(response->status);
        return std::unexpected(FetchFailure{"HTTP FAIL: " + status, "下载失败 HTTP " + status});
    }
    // A successful status with no content is still a failure, which keeps empty files from being
    // stored.
    if (response->body.empty())
        return std::unexpected(FetchFailure{"EMPTY BODY", "下载内容为空"});
    Fetched fetched{std::move(response->body), std::nullopt};
    // A header that fails this test is treated as absent, so the type cannot decide the extension.
    if (auto type = response->headers.get("Content-Type"); type && http::is_visible_ascii(*type))
        fetched.content_type = std::string(*type);
    return fetched;
}

// The result of the append is ignored, so a debug log that cannot be written does not fail the
// download.
void trace(const StoreFolders& folders, const std::string& line) {
    append_persist_debug_log(folders.app_data, line);
}

// The size of the written file, or the trace and reply of a file that cannot be found.
Result<std::int64_t> verify_written(const StoreFolders& folders, const std::string& quoted, const std::string& path,
                                    std::string_view trace_name) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Turned into text before trace runs, since writing the log may change errno.
        const std::string error = os_error_text(errno);
        trace(folders, fmt::format("{} VERIFY FAILED {}: {}", trace_name, quoted, error));
        return std::unexpected(fmt::format("落盘后校验失败: {} {}", quoted, error));
    }
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

// Gives one spelling to compare: " ..JPEG " becomes "jpg". An empty text stays empty.
std::string canonical_extension(std::string_view extension) {
    std::string_view trimmed = text::trim(extension);
    while (trimmed.starts_with('.'))
        trimmed.remove_prefix(1);
    std::string lower = text::ascii_lower(trimmed);
    return lower == "jpeg" ? "jpg" : lower;
}

// The address wins over the Content-Type when its own extension is accepted.
// "a/cover.JPEG?w=1#top" is cut to "a/cover.JPEG" and gives "jpg" without a look at the type.
std::optional<std::string> infer_download_extension(std::string_view url,
                                                    std::optional<std::string_view> content_type) {
    // When the character is not found, find returns npos and substr keeps the whole text, so an
    // address without a fragment or query passes unchanged.
    std::string_view path = url.substr(0, url.find('#'));
    path = path.substr(0, path.find('?'));
    const std::string own = canonical_extension(extension_of(last_component(path, "/\\")).value_or(""));
    // An extension outside the list, such as "php", does not end the search; the Content-Type is
    // tried next. The empty one matches nothing here.
    for (std::string_view accepted : kAcceptedExtensions) {
        if (own == accepted)
            return own;
    }
    if (!content_type)
        return std::nullopt;
    // "Image/PNG; q=1" becomes "image/png".
    const std::string type = text::ascii_lower(text::trim(content_type->substr(0, content_type->find(';'))));
    for (const auto& [name, extension] : kContentTypes) {
        if (type == name)
            return std::string(extension);
    }
    // With nothing found, apply_download_extension leaves the target's name as it is.
    return std::nullopt;
}

// Swaps or adds the extension: for "webp", "a/photo.png" and "a/photo" both become "a/photo.webp".
// A matching one keeps its spelling, so "a/photo.jpeg" stays unchanged for "jpg".
std::string apply_download_extension(std::string_view target, const std::optional<std::string>& extension) {
    if (!extension)
        return std::string(target);
    // On this system only "/" separates folders; a backslash is part of a name.
    std::string_view stripped = target;
    // A name cannot be extended behind a slash, so "out/" becomes "out.webp".
    while (stripped.ends_with('/'))
        stripped.remove_suffix(1);
    const std::string_view last = last_component(stripped, "/");
    const auto own = extension_of(last);
    if (*extension == canonical_extension(own.value_or("")))
        return std::string(target);
    // Drops the extension and its dot. "photo.png" has 9 characters, and 9 - 3 - 1 = 5 leaves
    // "photo". The last component ends where stripped ends, so counting from the back is right for
    // the whole path.
    const std::size_t stem_end = own ? stripped.size() - own->size() - 1 : stripped.size();
    return std::string(stripped.substr(0, stem_end)) + "." + *extension;
}

// Address and target are checked before any request is made. The final path is known only after
// the response, because the Content-Type can change its extension.
Result<std::string> download_asset_to_path(const StoreFolders& folders, const std::string& url,
                                           const std::string& target_path, const ImageCommandSettings& settings) {
    const std::string_view address = text::trim(url);
    if (address.empty())
        return std::unexpected(std::string("下载地址为空"));
    // The scheme must be in lower case here, as starts_with compares exactly.
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        return std::unexpected(fmt::format("仅支持 http/https 地址: {}", address));
    const std::string_view target = text::trim(target_path);
    if (target.empty())
        return std::unexpected(std::string("目标路径为空"));
    LOG_INFO(kLogTarget, "download_asset_to_path: url={} target={}", http::redact_url(address), target);
    auto fetched = fetch(address, settings.remote);
    if (!fetched) {
        trace(folders, "download_asset_to_path " + fetched.error().trace);
        return std::unexpected(fetched.error().reply);
    }
    // The type is passed as a view into fetched, which stays alive past this call.
    const std::filesystem::path path(apply_download_extension(
        target,
        infer_download_extension(
            address, fetched->content_type ? std::optional<std::string_view>(*fetched->content_type) : std::nullopt)));
    // A bare file name has no folder to create. Folders that exist already are not an error for
    // create_directories.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected("创建目标目录失败: " + os_error_text(ec));
    }
    // A failed write leaves the file that was there before intact.
    TRY(write_file_chunked_atomically(path, fetched->body, *settings.clock));
    const std::string quoted = text::debug_quote(text::path_text(path));
    const auto size = TRY(verify_written(folders, quoted, path.native(), "download_asset_to_path"));
    trace(folders, fmt::format("download_asset_to_path OK: {} size={}", quoted, size));
    LOG_INFO(kLogTarget, "download_asset_to_path ok: {}", quoted);
    // Replies the path actually written, whose extension may differ from the one in target_path.
    return text::page_path_text(path);
}

// Takes the address as it comes, without trimming, and leaves naming and folder to the image
// store. An address that passes the first test goes through the same fetch as above.
Result<std::string> download_asset_to_local(const StoreFolders& folders, const std::string& url,
                                            const std::optional<std::string>& project_root,
                                            const std::optional<std::string>& project_id,
                                            const ImageCommandSettings& settings) {
    const std::string shown = http::redact_url(url);
    LOG_INFO(kLogTarget, "download_asset_to_local: url={}", shown);
    // Written before the address is tested, so a refused one leaves a start line in the debug log
    // too.
    trace(folders, "download_asset_to_local start: " + shown);
    if (url.size() < 4 || !url.starts_with("http"))
        return std::unexpected(fmt::format("仅支持 http/https 地址: {}", url));
    auto fetched = fetch(url, settings.remote);
    if (!fetched) {
        trace(folders, "download_asset " + fetched.error().trace);
        return std::unexpected(fetched.error().reply);
    }
    // Text that is not valid UTF-8 is lowered byte by byte. The endings are ASCII, so that is
    // enough to find them.
    const std::string lower = text::is_valid_utf8(url) ? text::to_lower(url) : text::ascii_lower(url);
    std::string_view extension = "png";
    // The table's order decides, not the position in the address, and the query is searched too:
    // "a.gif?from=b.mp4" is stored as mp4, because .mp4 stands before .gif. With no match the
    // extension stays png.
    for (const auto& [ending, chosen] : kLocalEndings) {
        if (lower.find(ending) != std::string::npos) {
            extension = chosen;
            break;
        }
    }
    // The content-named store keeps a regular file of the same size and replaces anything else atomically.
    const std::string stored = TRY(persist_generated_image(folders, fetched->body, extension, project_root,
                                                           project_id.value_or(""), *settings.clock));
    const std::string quoted = text::debug_quote(stored);
    // The store replies a path, and the file behind it is checked before success is reported.
    const auto size = TRY(verify_written(folders, quoted, stored, "download_asset"));
    trace(folders, fmt::format("download_asset OK: {} size={}", quoted, size));
    LOG_INFO(kLogTarget, "download_asset_to_local ok: {} size={}", quoted, size);
    return relative_path_text(stored,
                              project_root ? std::optional<std::filesystem::path>(*project_root) : std::nullopt);
}

}  // namespace commands::image
