// Handing local files to the front end: their bytes in base64 with a MIME type named by the path's
// ending alone, or as one data URL. Any file is read, image or not.
#pragma once

#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/types.h"

namespace commands::image {

struct ImageFileBytes {
    std::string base64;
    std::string mime_type;
};

constexpr auto json_record(json::For<ImageFileBytes>) {
    return json::record<ImageFileBytes>("ImageFileBytes", json::field("base64", &ImageFileBytes::base64),
                                        json::field("mimeType", &ImageFileBytes::mime_type));
}

inline std::string to_json_text(const ImageFileBytes& bytes) {
    return json::to_compact(bytes);
}

// From the end of the lower-cased path text: ".png" → "image/png", ".m4a" → "audio/mpeg" ...; anything
// else "application/octet-stream".
std::string mime_type_for_path(std::string_view path);

// The whole file, the path used as given, when it is no larger than kUserPictureFileLimit and `room` has
// room for its reply. Error: "Failed to read image file: {}".
Result<ImageFileBytes> read_image_file_bytes(const std::string& image_path, const fw::ReplyRoom& room = {});

// "data:{mime};base64,{bytes}", on the same terms. Error: "Failed to read file: {}".
Result<std::string> load_image(const std::string& file_path, const fw::ReplyRoom& room = {});

}  // namespace commands::image
