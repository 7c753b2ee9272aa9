// The pairing QR code as an SVG document the front end can show as it is.
#pragma once

#include <string>
#include <string_view>

namespace phone_pilot {

// The smallest image side the code is drawn at, in pixels.
inline constexpr int kMinQrImagePixels = 160;

// The QR code (error correction M) of `text`'s bytes: a 4-module quiet zone, square modules of the smallest
// whole pixel size that makes the image at least 160 px wide, a white background and one dark path. The
// empty text when `text` cannot be encoded.
std::string render_pairing_qr_svg(std::string_view text);

}  // namespace phone_pilot
