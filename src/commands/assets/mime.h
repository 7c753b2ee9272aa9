// File extensions of stored media, chosen from the MIME type the sender gives (never from a file name).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace commands::assets {

// Audio and image MIME texts are compared exactly as received: case, spaces and parameters count.
std::string_view audio_extension_for_mime(std::string_view mime, std::string_view fallback);
std::string_view image_extension_for_mime(std::string_view mime);  // "bin" when unknown
// Video MIME texts are cut at ";", trimmed and lower-cased first; "mp4" when unknown.
std::string_view video_extension_for_mime(std::string_view mime);

// A downloaded file's extension: the one of the container its bytes show, else `by_mime` (the table's
// answer for the type the server announced).
std::string_view media_extension(std::span<const std::uint8_t> bytes, std::string_view by_mime);

}  // namespace commands::assets
