// File extensions of stored media, chosen from the MIME type the sender gives (never from a file name).
#pragma once

#include <string_view>

namespace commands::assets {

// Audio and image MIME texts are compared exactly as received: case, spaces and parameters count.
std::string_view audio_extension_for_mime(std::string_view mime, std::string_view fallback);
std::string_view image_extension_for_mime(std::string_view mime);  // "bin" when unknown
// Video MIME texts are cut at ";", trimmed and lower-cased first; "mp4" when unknown.
std::string_view video_extension_for_mime(std::string_view mime);

}  // namespace commands::assets
