/*
 * Answers questions about pixel layouts: channels, bytes per channel, alpha and name. image.h
 * multiplies the first two into bytes per pixel, from which read_pixels in exr.cpp sizes its
 * buffer, so a wrong count here would make that buffer too small or too large. A new layout has to
 * be considered in each of the four switches.
 */
#include "commands/image/codec/image.h"

namespace commands::image {

std::size_t channel_count(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::L8:
        case PixelLayout::L16:
            return 1;
        case PixelLayout::La8:
        case PixelLayout::La16:
            return 2;
        case PixelLayout::Rgb8:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgb32F:
            return 3;
        case PixelLayout::Rgba8:
        case PixelLayout::Rgba16:
        case PixelLayout::Rgba32F:
            return 4;
    }
    // Reached only by a value outside the enum; with the fallback of 1 byte per channel it amounts
    // to 4 bytes per pixel, as for Rgba8.
    return 4;
}

// Rgba16 gives 2, which with its 4 channels makes 8 bytes per pixel.
std::size_t bytes_per_channel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::L8:
        case PixelLayout::La8:
        case PixelLayout::Rgb8:
        case PixelLayout::Rgba8:
            return 1;
        case PixelLayout::L16:
        case PixelLayout::La16:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgba16:
            return 2;
        case PixelLayout::Rgb32F:
        case PixelLayout::Rgba32F:
            return 4;
    }
    return 1;
}

bool has_alpha(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::La8:
        case PixelLayout::Rgba8:
        case PixelLayout::La16:
        case PixelLayout::Rgba16:
        case PixelLayout::Rgba32F:
            return true;
        // A new layout with alpha must be listed above, or it counts as opaque here.
        default:
            return false;
    }
}

std::string_view layout_name(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::L8:
            return "L8";
        case PixelLayout::La8:
            return "La8";
        case PixelLayout::Rgb8:
            return "Rgb8";
        case PixelLayout::Rgba8:
            return "Rgba8";
        case PixelLayout::L16:
            return "L16";
        case PixelLayout::La16:
            return "La16";
        case PixelLayout::Rgb16:
            return "Rgb16";
        case PixelLayout::Rgba16:
            return "Rgba16";
        case PixelLayout::Rgb32F:
            return "Rgb32F";
        case PixelLayout::Rgba32F:
            return "Rgba32F";
    }
    return "Rgba8";
}

}  // namespace commands::image
