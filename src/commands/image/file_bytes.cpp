/*
 * Reads a whole local file and returns it as base64 text, either beside its MIME type or joined
 * with it into one data URL. Both readers log the path, fetch the bytes through read_user_file
 * under the same rules and put their own words before its error. The type is looked up from the
 * path alone, so a renamed file gets the type its new ending claims.
 */
#include "commands/image/file_bytes.h"

#include <array>
#include <utility>

#include "commands/image/store.h"
#include "core/base64.h"
#include "core/log.h"
#include "core/read_file.h"
#include "core/text.h"
#include "core/text_unicode.h"

namespace commands::image {
namespace {

// Each suffix keeps its dot, so "a.png" matches and "apng" does not. No suffix ends another, so
// the order of the entries does not matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kMimeTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".m4a", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".flac", "audio/flac"},
    {".aac", "audio/aac"},
}};

// Full Unicode lower-casing for text; a path that is not UTF-8 is lower-cased in ASCII, which is all
// the endings need.
std::string lower_path(std::string_view path) {
    return text::is_valid_utf8(path) ? text::to_lower(path) : text::ascii_lower(path);
}

// A picture file as its reply gives it to the front end: whole, in base64 with a few words around it.
UserFileRules picture_file_rules(const fw::ReplyRoom& room) {
    // The reply's size follows from the file's size alone: base64 turns each started group of 3
    // bytes into 4 characters, so 4 bytes give (4 + 2) / 3 * 4 = 8, plus 64 for the words around
    // them. An empty room adds no limit. The lambda keeps a reference to room, so the rules must
    // not outlive it.
    return {.max_bytes = kUserPictureFileLimit, .before_read = [&room](std::uint64_t size) -> Status {
                return room ? room((size + 2) / 3 * 4 + 64) : Status{};
            }};
}

}  // namespace

std::string mime_type_for_path(std::string_view path) {
    const std::string lower = lower_path(path);
    for (const auto& [suffix, type] : kMimeTypes) {
        if (lower.ends_with(suffix))
            return std::string(type);
    }
    return "application/octet-stream";
}

Result<ImageFileBytes> read_image_file_bytes(const std::string& image_path, const fw::ReplyRoom& room) {
    LOG_INFO(kLogTarget, "Reading image file bytes (base64): {}", image_path);
    auto bytes = read_user_file(image_path, picture_file_rules(room));
    if (!bytes)
        return std::unexpected("Failed to read image file: " + bytes.error());
    return ImageFileBytes{base64_encode(*bytes), mime_type_for_path(image_path)};
}

Result<std::string> load_image(const std::string& file_path, const fw::ReplyRoom& room) {
    LOG_INFO(kLogTarget, "Loading image from: {}", file_path);
    auto bytes = read_user_file(file_path, picture_file_rules(room));
    if (!bytes)
        return std::unexpected("Failed to read file: " + bytes.error());
    return "data:" + mime_type_for_path(file_path) + ";base64," + base64_encode(*bytes);
}

}  // namespace commands::image
