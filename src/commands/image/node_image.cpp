/*
 * Stores a picture and gives back its path, the path of a smaller preview and its aspect ratio.
 * prepare_node_image reads the dimensions first, stores the original bytes unchanged, and then
 * either names the original as its own preview or decodes, shrinks and stores a PNG. The
 * dimensions found at the start drive both the choice and the preview's size. Each stage is timed
 * for the closing log line.
 */
#include "commands/image/node_image.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/codec/resize.h"
#include "commands/image/elapsed.h"
#include "core/json/write.h"
#include "core/log.h"

namespace commands::image {
namespace {

// A file this small and this narrow loads fast enough to stand as its own preview.
constexpr std::size_t kBypassMaxBytes = 2'000'000;
// Applies to the longer side, and only together with the byte limit.
constexpr std::uint32_t kBypassMaxSide = 2048;

// Keeps at least one pixel: the short side of a 10000 x 5 picture at scale 0.0512 would otherwise
// round to 0.
std::uint32_t scaled_side(std::uint32_t side, double scale) {
    return static_cast<std::uint32_t>(std::clamp(std::round(side * scale), 1.0, 4294967295.0));
}

}  // namespace

// The keys are written by hand, while write_string supplies the quotes around each value.
std::string to_json_text(const PreparedNodeImage& prepared) {
    std::string out = "{\"imagePath\":";
    json::write_string(out, prepared.image_path);
    out += ",\"previewImagePath\":";
    json::write_string(out, prepared.preview_image_path);
    out += ",\"aspectRatio\":";
    json::write_string(out, prepared.aspect_ratio);
    out += '}';
    return out;
}

// Divides both sides by their greatest common divisor: 1920 x 1080 share 120 and give "16:9". A
// side of 0 counts as 1, so the divisor is never 0.
std::string aspect_ratio_text(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t a = width ? width : 1;
    const std::uint32_t b = height ? height : 1;
    const std::uint32_t g = std::gcd(a, b);
    return fmt::format("{}:{}", a / g, b / g);
}

// No wish means 512; others are held to 64 through 4096, so 10 becomes 64. prepare_node_image does
// not apply these limits itself but takes the bound from the request as it stands.
std::uint32_t preview_bound(std::optional<std::uint32_t> wished) {
    return wished ? std::clamp<std::uint32_t>(*wished, 64, 4096) : 512;
}

Result<PreparedNodeImage> prepare_node_image(const StoreFolders& folders, const NodeImageRequest& request,
                                             const core::Clock& clock) {
    const auto started = clock.steady_now();
    const auto probe_started = clock.steady_now();
    // Comes before storing, so bytes whose dimensions cannot be read are not written to the store.
    auto size = probe_dimensions(request.bytes);
    if (!size)
        return std::unexpected("Failed to parse image dimensions: " + size.error());
    const std::uint32_t width = std::max<std::uint32_t>(size->width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(size->height, 1);
    const auto probe_ms = elapsed_ms(clock, probe_started);

    const auto store_started = clock.steady_now();
    // The original is written before the preview is attempted, so an error from a later step
    // leaves it stored.
    auto image_path = TRY(persist_generated_image(folders, request.bytes, request.extension, request.project_root,
                                                  request.project_id, clock));
    const auto store_ms = elapsed_ms(clock, store_started);

    const std::uint32_t longest = std::max(width, height);
    const std::string aspect_ratio = aspect_ratio_text(width, height);
    // With a bound of 512, a 1800 x 1200 file of 1.5 MB is its own preview, while one 3000 pixels
    // wide gets a separate preview whatever its byte size. Both paths in the reply are then the
    // same.
    if (longest <= request.preview_bound || (request.bytes.size() <= kBypassMaxBytes && longest <= kBypassMaxSide)) {
        LOG_INFO(kLogTarget,
                 "prepare_node_image done [{}]: bytes={}, ext={}, size={}x{}, max_preview={}, probe={}ms, decode=0ms, "
                 "persist_original={}ms, resize=0ms, bypass_preview=true, total={}ms",
                 request.label, request.bytes.size(), request.extension, width, height, request.preview_bound, probe_ms,
                 store_ms, elapsed_ms(clock, started));
        return PreparedNodeImage{image_path, image_path, aspect_ratio};
    }

    // Below 1 here, since the longer side exceeds the bound. 4000 x 3000 with a bound of 512 gives
    // 0.128 and a preview of 512 x 384.
    const double scale = static_cast<double>(request.preview_bound) / longest;
    const std::uint32_t preview_width = scaled_side(width, scale);
    const std::uint32_t preview_height = scaled_side(height, scale);
    const auto decode_started = clock.steady_now();
    // Only as many pixels as the preview needs: a large photo decodes at a fraction of its size.
    auto decoded = decode_image_for_preview(request.bytes, {preview_width, preview_height});
    if (!decoded)
        return std::unexpected("Failed to decode image source: " + decoded.error());
    const auto decode_ms = elapsed_ms(clock, decode_started);

    // This timer also covers the PNG encoding and the storing of the preview, so the logged resize
    // time is more than the resampling.
    const auto resize_started = clock.steady_now();
    // The decoded picture need not have the preview's exact size, so it is still resized; the
    // second resizer steps in only if the first fails.
    auto preview = fast_resize_rgba(*decoded, preview_width, preview_height);
    if (!preview)
        preview = resize_to_fit_rgba(*decoded, preview_width, preview_height);
    if (!preview)
        return std::unexpected("Failed to encode preview image: " + preview.error());
    std::vector<std::uint8_t>().swap(decoded->pixels);  // the full pixels are no longer needed
    auto png = encode_png(*preview);
    if (!png)
        return std::unexpected("Failed to encode preview image: " + png.error());
    auto preview_path =
        TRY(persist_generated_image(folders, *png, "png", request.project_root, request.project_id, clock));
    const auto resize_ms = elapsed_ms(clock, resize_started);
    LOG_INFO(kLogTarget,
             "prepare_node_image done [{}]: bytes={}, ext={}, size={}x{}, max_preview={}, probe={}ms, decode={}ms, "
             "persist_original={}ms, resize={}ms, total={}ms",
             request.label, request.bytes.size(), request.extension, width, height, request.preview_bound, probe_ms,
             decode_ms, store_ms, resize_ms, elapsed_ms(clock, started));
    return PreparedNodeImage{image_path, preview_path, aspect_ratio};
}

}  // namespace commands::image
