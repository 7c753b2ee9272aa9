/*
 * Scales images to 8-bit RGBA with a triangle filter, applied along the rows and then along the
 * columns. fast_resize_rgba converts the source, raises sides of 0 to 1 and checks the sizes,
 * which the filter code relies on for its divisions and indexing. make_taps works out the weights
 * for one axis, and resample uses one set per axis. resize_to_fit_rgba only picks the target size
 * and passes it on.
 */
#include "commands/image/codec/resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "commands/image/codec/convert.h"
#include "commands/image/codec/limits.h"

namespace commands::image {
namespace {

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    // Position i owns the slots from i * stride on; only its first `count` slots are used and the
    // rest stay 0.
    std::vector<float> weights;  // `stride` weights per output position
    std::size_t stride = 0;
};

// Both arguments must be at least 1. Shrinking 4 pixels to 2 gives scale 2 and support 2; output 0
// has its centre at 1.0 and reads sources 0 to 2 with raw weights 0.75, 0.75 and 0.25, which are
// then divided by their sum of 1.75.
Taps make_taps(std::uint32_t source, std::uint32_t target) {
    const double scale = static_cast<double>(source) / target;
    // Shrinking widens the filter so that every source pixel contributes; enlarging keeps it one
    // pixel wide each way and so interpolates between neighbours.
    const double filter_scale = std::max(scale, 1.0);
    const double support = filter_scale;  // the triangle reaches one (scaled) pixel each way
    Taps taps;
    // The window from floor to ceil spans fewer than 2 * support + 2 pixels, so the stride holds
    // it whole.
    taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(static_cast<std::size_t>(target) * taps.stride, 0.0f);
    for (std::uint32_t i = 0; i < target; ++i) {
        // Pixel centres lie at half positions, so the two images are aligned by their edges:
        // enlarging 2 pixels to 4, output 1 has its centre at 0.75 and weighs sources 0 and 1 by
        // 0.75 and 0.25.
        const double centre = (i + 0.5) * scale;
        const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto right = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
        double total = 0.0;
        std::size_t n = 0;
        float* weights = &taps.weights[i * taps.stride];
        for (std::int64_t s = left; s < right && n < taps.stride; ++s, ++n) {
            const double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / filter_scale));
            weights[n] = static_cast<float>(w);
            total += w;
        }
        if (total <= 0.0) {  // cannot happen with a support of at least one pixel; keep the nearest pixel
            n = 1;
            weights[0] = 1.0f;
            total = 1.0;
        }
        // Makes the weights add up to 1. Windows cut off at the image border would otherwise
        // darken the edges.
        for (std::size_t k = 0; k < n; ++k)
            weights[k] = static_cast<float>(weights[k] / total);
        taps.first[i] = static_cast<std::uint32_t>(left);
        taps.count[i] = static_cast<std::uint32_t>(n);
    }
    return taps;
}

// Both passes on premultiplied float RGBA: first along the rows (to the target width), then along the
// columns (to the target height).
std::vector<std::uint8_t> resample(const Image& source, std::uint32_t width, std::uint32_t height) {
    const Taps across = make_taps(source.width, width);
    const Taps down = make_taps(source.height, height);
    // Holds the result of the first pass: already the target width, still the source height.
    std::vector<float> rows(static_cast<std::size_t>(source.height) * width * 4);
    std::vector<float> premultiplied(static_cast<std::size_t>(source.width) * 4);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* in = &source.pixels[static_cast<std::size_t>(y) * source.width * 4];
        for (std::uint32_t x = 0; x < source.width; ++x) {
            // Colours are weighted by alpha so that the hidden colour of transparent pixels does
            // not bleed into their neighbours. Only the factor is scaled to 0..1; alpha itself
            // stays in 0..255, so red 200 at alpha 128 is stored as about 100.4.
            const float alpha = in[4 * x + 3] * (1.0f / 255.0f);
            premultiplied[4 * x + 0] = in[4 * x + 0] * alpha;
            premultiplied[4 * x + 1] = in[4 * x + 1] * alpha;
            premultiplied[4 * x + 2] = in[4 * x + 2] * alpha;
            premultiplied[4 * x + 3] = in[4 * x + 3];
        }
        float* out = &rows[static_cast<std::size_t>(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* weights = &across.weights[x * across.stride];
            const float* px = &premultiplied[across.first[x] * 4];
            float r = 0, g = 0, b = 0, a = 0;
            for (std::uint32_t k = 0; k < across.count[x]; ++k, px += 4) {
                r += px[0] * weights[k];
                g += px[1] * weights[k];
                b += px[2] * weights[k];
                a += px[3] * weights[k];
            }
            out[4 * x + 0] = r;
            out[4 * x + 1] = g;
            out[4 * x + 2] = b;
            out[4 * x + 3] = a;
        }
    }
    std::vector<std::uint8_t> result(static_cast<std::size_t>(width) * height * 4);
    std::vector<float> line(static_cast<std::size_t>(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* weights = &down.weights[y * down.stride];
        // Adds whole weighted rows to `line` instead of walking down each column, which keeps
        // memory access sequential.
        for (std::uint32_t k = 0; k < down.count[y]; ++k) {
            const float* in = &rows[static_cast<std::size_t>(down.first[y] + k) * width * 4];
            const float w = weights[k];
            for (std::size_t i = 0; i < line.size(); ++i)
                line[i] += in[i] * w;
        }
        std::uint8_t* out = &result[static_cast<std::size_t>(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            const float alpha = std::clamp(line[4 * x + 3], 0.0f, 255.0f);
            // Undoes the weighting: 100.4 * 255 / 128 is 200 again. Where alpha is 0 the colour
            // becomes 0 and the division is avoided.
            const float unpremultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
            // Adding 0.5 before the cast rounds to nearest; after the clamp the largest value is
            // 255.5, which still truncates to 255.
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(line[4 * x + c] * unpremultiply, 0.0f, 255.0f) + 0.5f);
            out[4 * x + 3] = static_cast<std::uint8_t>(alpha + 0.5f);
        }
    }
    return result;
}

}  // namespace

Result<Image> fast_resize_rgba(const Image& image, std::uint32_t width, std::uint32_t height) {
    auto source = to_rgba8(image);
    if (!source)
        return std::unexpected("Failed to create source image for fast resize: " + source.error());
    source->width = std::max<std::uint32_t>(source->width, 1);
    source->height = std::max<std::uint32_t>(source->height, 1);
    // An image with no pixels fails here, as its sides now ask for at least 4 bytes. The exact
    // match also keeps resample's reads inside the source buffer.
    if (source->pixels.size() != std::size_t{source->width} * source->height * 4)
        return std::unexpected(std::string("Failed to create source image for fast resize: empty image"));
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    auto size = checked_buffer_size(width, height, 4);
    if (!size)
        return std::unexpected("Failed to run fast image resize: " + size.error());
    auto pixels = resample(*source, width, height);
    if (pixels.size() < *size)
        return std::unexpected(std::string("Failed to build RGBA image from resized buffer"));
    return Image{width, height, PixelLayout::Rgba8, std::move(pixels)};
}

// The smaller ratio makes both sides fit: 400 × 200 into 100 × 100 gives 0.25 and so 100 × 50.
// Smaller images are enlarged, since the ratio may exceed 1.
Result<Image> resize_to_fit_rgba(const Image& image, std::uint32_t width, std::uint32_t height) {
    const double source_width = std::max<std::uint32_t>(image.width, 1);
    const double source_height = std::max<std::uint32_t>(image.height, 1);
    const double ratio = std::min(width / source_width, height / source_height);
    auto side = [&](double length) {
        // A thin side must not vanish: 1000 × 1 into 100 × 100 gives a height of 0.1, which rounds
        // to 0 and is raised to 1. The upper bound keeps the cast within 32 bits.
        return static_cast<std::uint32_t>(std::clamp(std::round(length * ratio), 1.0, 4294967295.0));
    };
    return fast_resize_rgba(image, side(source_width), side(source_height));
}

}  // namespace commands::image
