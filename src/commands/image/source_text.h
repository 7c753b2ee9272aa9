// The small text routines behind image sources and stored file names: data URLs, MIME types and
// extensions, file URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace commands::image {

// An image source resolved to its bytes and a lower-case extension without a dot (never empty).
struct SourceBytes {
    std::vector<std::uint8_t> bytes;
    std::string extension;
};

// "data:{mime};base64,{payload}" with a strictly padded standard base64 payload. Errors: "Invalid data
// URL format", "Only base64 data URL is supported", "Failed to decode data URL: {}".
Result<SourceBytes> decode_data_url(std::string_view text);

// The extension of a MIME type from the known table ("image/jpeg" → "jpg"); anything else gives "png".
std::string extension_for_mime(std::string_view mime);

// Trimmed, leading dots removed, ASCII lower-cased, "jpeg" → "jpg"; empty → "png".
std::string normalize_extension(std::string_view extension);

// The path a file URL names: leading "file://" removed, percent-escapes decoded (when the result is
// UTF-8), and the slash before a drive letter dropped.
std::string file_url_to_path(std::string_view url);

// The extension of an address's last path component (query and fragment ignored), normalised.
std::optional<std::string> extension_from_url(std::string_view url);

// The extension of a path's last component ("/" and "\" both separate), normalised; "png" when there
// is none.
std::string extension_of_path(std::string_view path);

}  // namespace commands::image
