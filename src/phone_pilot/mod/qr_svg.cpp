/*
 * Turns text into a QR code with libqrencode and draws each dark module as one closed square in a
 * single SVG path over a white background.
 */
#include "phone_pilot/mod/qr_svg.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <memory>

namespace phone_pilot {

namespace {

constexpr int kQuietZoneModules = 4;

using QrCode = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

}  // namespace

std::string render_pairing_qr_svg(std::string_view text) {
    if (text.empty())
        return {};
    // Version 0 lets the library pick the smallest symbol that holds the bytes.
    QrCode code(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                  QR_ECLEVEL_M),
                &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    const int span = modules + 2 * kQuietZoneModules;
    // Rounds up so the side reaches the minimum: 33 modules give a span of 41, (160 + 40) / 41 =
    // 4, and a side of 164.
    const int unit = std::max(1, (kMinQrImagePixels + span - 1) / span);
    const int side = span * unit;
    std::string path;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit tells dark from light; the other bits describe the module's
            // role.
            if (code->data[y * modules + x] & 1)
                fmt::format_to(std::back_inserter(path), "M{} {}h{}v{}h-{}z", (x + kQuietZoneModules) * unit,
                               (y + kQuietZoneModules) * unit, unit, unit, unit);
        }
    }
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}" viewBox="0 0 {0} {0}" )"
                       R"(shape-rendering="crispEdges"><rect width="{0}" height="{0}" fill="#ffffff"/>)"
                       R"(<path fill="#111827" d="{1}"/></svg>)",
                       side, path);
}

}  // namespace phone_pilot
