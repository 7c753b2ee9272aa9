/*
 * Works out bytes, paths and file extensions from the text of an image source, without touching
 * files or the network. Extensions come from a MIME type or from the last component of a path or
 * address. Those taken from a path or address pass through normalize_extension, so they come out
 * in lower case, without a leading dot, and with "jpeg" as "jpg".
 */
#include "commands/image/source_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base64.h"
#include "core/text.h"

namespace commands::image {
namespace {

// The keys must be in lower case, because extension_for_mime lowers its input before comparing.
constexpr std::pair<std::string_view, std::string_view> kMimeExtensions[] = {
    {"image/png", "png"},         {"image/jpeg", "jpg"},      {"image/jpg", "jpg"},
    {"image/gif", "gif"},         {"image/bmp", "bmp"},       {"image/webp", "webp"},
    {"image/avif", "avif"},       {"video/mp4", "mp4"},       {"video/webm", "webm"},
    {"text/plain", "txt"},        {"text/markdown", "md"},    {"text/x-markdown", "md"},
    {"application/json", "json"}, {"application/zip", "zip"}, {"application/x-zip-compressed", "zip"},
};

// The extension text of a path's last component: after its last dot, none when the only dot opens the
// name; trailing separators are passed over, as path components do.
std::optional<std::string_view> raw_extension(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    auto separator = path.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (name.empty() || name == "..")
        return std::nullopt;
    // The last dot counts: "a.tar.gz" gives "gz", and ".png" gives none. "name." gives an empty
    // text, which normalize_extension turns into "png".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

Result<SourceBytes> decode_data_url(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::unexpected(std::string("Invalid data URL format"));
    std::string_view header = text.substr(0, comma);
    // The prefix and the suffix cannot overlap, so a header that passes has at least 12 characters
    // and the subtraction below cannot wrap.
    if (header.size() < 7 || !header.starts_with("data:") || !header.ends_with(";base64"))
        return std::unexpected(std::string("Only base64 data URL is supported"));
    // For "data:image/jpeg;base64" the header has 22 characters and 22 - 5 - 7 leaves the 10 of
    // "image/jpeg". An empty type is allowed and ends as "png".
    std::string_view mime = header.substr(5, header.size() - 5 - 7);
    auto bytes = base64_decode(text.substr(comma + 1));
    if (!bytes)
        return std::unexpected("Failed to decode data URL: " + bytes.error());
    return SourceBytes{std::move(*bytes), extension_for_mime(mime)};
}

std::string extension_for_mime(std::string_view mime) {
    std::string key = text::ascii_lower(text::trim(mime));
    for (const auto& [type, extension] : kMimeExtensions) {
        if (type == key)
            return std::string(extension);
    }
    return "png";
}

std::string normalize_extension(std::string_view extension) {
    std::string_view trimmed = text::trim(extension);
    while (trimmed.starts_with('.'))
        trimmed.remove_prefix(1);
    if (trimmed.empty())
        return "png";
    std::string lower = text::ascii_lower(trimmed);
    return lower == "jpeg" ? "jpg" : lower;
}

std::string file_url_to_path(std::string_view url) {
    // Removes the prefix as often as it is repeated, not just once.
    while (url.starts_with("file://"))
        url.remove_prefix(7);
    // Decoding may yield bytes that are not UTF-8, as "%FF" does; the text is then kept with its
    // escapes.
    std::string path = text::percent_decode(url);
    if (!text::is_valid_utf8(path))
        path = std::string(url);
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':')
        path.erase(0, 1);
    return path;
}

std::optional<std::string> extension_from_url(std::string_view url) {
    // Fragment and query go first because they may hold dots and slashes of their own:
    // "/a/pic.JPEG?w=2.5#top" is cut to "/a/pic.JPEG" and gives "jpg". When the mark is absent,
    // find gives npos and substr keeps the whole text.
    url = url.substr(0, url.find('#'));
    url = url.substr(0, url.find('?'));
    auto extension = raw_extension(url);
    if (!extension || !text::is_valid_utf8(*extension))
        return std::nullopt;
    return normalize_extension(*extension);
}

// Unlike extension_from_url, which leaves the fallback to its caller, this one answers "png"
// itself when the path has no usable extension.
std::string extension_of_path(std::string_view path) {
    auto extension = raw_extension(path);
    if (!extension || !text::is_valid_utf8(*extension))
        return "png";
    return normalize_extension(*extension);
}

}  // namespace commands::image
