/*
 * Draws the icon pixel by pixel: paint computes one pixel's colour from its position alone, and
 * voice_window_icon runs it over the whole square.
 */
#include "voice_service/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voice_service {
namespace {

constexpr int kSide = 128;

// A round badge with a teal-to-violet gradient and five white bars of a sound level meter.
void paint(int x, int y, std::uint8_t* pixel) {
    // Measured from the pixel's middle, so the badge is symmetric: x = 0 gives -63.5 and x = 127
    // gives 63.5.
    const double cx = x + 0.5 - kSide / 2.0, cy = y + 0.5 - kSide / 2.0;
    const double radius = std::sqrt(cx * cx + cy * cy);
    const double edge = kSide / 2.0 - 2;
    if (radius > edge + 1) {
        std::fill(pixel, pixel + 4, 0);
        return;
    }
    // Softens the rim over one pixel: with edge 62, a radius of 62.25 gives 0.75, and 62 or less
    // is opaque.
    const double alpha = std::clamp(edge + 1 - radius, 0.0, 1.0);
    // Runs from 0 in the top row to 1 in the bottom row.
    const double t = static_cast<double>(y) / (kSide - 1);
    std::uint8_t r = static_cast<std::uint8_t>(32 + t * 96), g = static_cast<std::uint8_t>(178 - t * 110),
                 b = static_cast<std::uint8_t>(170 + t * 60);
    static constexpr int kBarHeights[] = {24, 44, 64, 44, 24};
    for (int bar = 0; bar < 5; ++bar) {
        // Bars start at 30, 44, 58, 72 and 86, each 9 pixels wide with a gap of 5.
        const int left = 30 + bar * 14;
        const int half = kBarHeights[bar] / 2;
        if (x >= left && x < left + 9 && std::abs(y - kSide / 2) < half)
            r = g = b = 255;
    }
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = static_cast<std::uint8_t>(alpha * 255);
}

}  // namespace

fw::WindowIcon voice_window_icon() {
    fw::WindowIcon icon{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4)};
    for (int y = 0; y < kSide; ++y) {
        // Rows follow one another from the top, four bytes to a pixel.
        for (int x = 0; x < kSide; ++x)
            paint(x, y, &icon.rgba[(y * kSide + x) * 4]);
    }
    return icon;
}

}  // namespace voice_service
