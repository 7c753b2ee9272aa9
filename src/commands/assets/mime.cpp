/*
 * Maps MIME types to file extensions through small tables of literals, each with an answer for
 * types it does not list. Audio and image types go to the table as received, while video types are
 * normalised first. For downloaded bytes, a recognised container takes precedence over the
 * extension derived from the type.
 */
#include "commands/assets/mime.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "core/media_container.h"
#include "core/text.h"

namespace commands::assets {
namespace {

using MimeTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The result views either a table literal or the caller's `fallback`, so the storage behind
// `fallback` must outlive the result.
std::string_view lookup(MimeTable table, std::string_view mime, std::string_view fallback) {
    for (const auto& [type, extension] : table) {
        if (type == mime)
            return extension;
    }
    return fallback;
}

}  // namespace

std::string_view audio_extension_for_mime(std::string_view mime, std::string_view fallback) {
    return lookup(
        {
            {"audio/mpeg", "mp3"},
            {"audio/mp3", "mp3"},
            {"audio/wav", "wav"},
            {"audio/wave", "wav"},
            {"audio/x-wav", "wav"},
            {"audio/flac", "flac"},
            {"audio/ogg", "ogg"},
            {"audio/aac", "aac"},
            {"audio/m4a", "m4a"},
            {"audio/mp4", "m4a"},
            {"audio/x-m4a", "m4a"},
        },
        mime, fallback);
}

std::string_view image_extension_for_mime(std::string_view mime) {
    return lookup(
        {
            {"image/png", "png"},
            {"image/jpeg", "jpg"},
            {"image/jpg", "jpg"},
            {"image/webp", "webp"},
            {"image/gif", "gif"},
            {"image/bmp", "bmp"},
        },
        mime, "bin");
}

std::string_view video_extension_for_mime(std::string_view mime) {
    // "Video/MP4; codecs=avc1" is cut to "Video/MP4" and lower-cased to "video/mp4", giving "mp4".
    // Without a ";" the count is npos and the whole text is kept.
    std::string normalised(text::trim(mime.substr(0, mime.find(';'))));
    // The unsigned parameter matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    std::ranges::transform(normalised, normalised.begin(), [](unsigned char c) { return std::tolower(c); });
    return lookup(
        {
            {"video/mp4", "mp4"},
            {"video/webm", "webm"},
            {"video/quicktime", "mov"},
            {"video/x-matroska", "mkv"},
            {"video/avi", "avi"},
        },
        normalised, "mp4");
}

// Bytes of no known container return `by_mime` itself, a view the caller must keep alive.
std::string_view media_extension(std::span<const std::uint8_t> bytes, std::string_view by_mime) {
    const auto container = core::media_container(bytes);
    return container ? container->extension : by_mime;
}

}  // namespace commands::assets
