// WebP through libwebp: still images as RGB or RGBA as the file holds them, animations as the first
// frame on the canvas in RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// Parses the header without decoding pixels. Success guarantees positive sides, which the callers
// rely on when they cast them to unsigned.
Result<WebPBitstreamFeatures> features_of(Bytes bytes) {
    WebPBitstreamFeatures features{};
    auto status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK)
        return std::unexpected(fmt::format("invalid WebP data (status {})", static_cast<int>(status)));
    if (features.width <= 0 || features.height <= 0)
        return std::unexpected(std::string("invalid WebP dimensions"));
    return features;
}

// libwebp's simple decoding calls do not take animations, hence the separate decoder. It draws on
// the full canvas, so a first frame smaller than the canvas still gives width × height pixels.
Result<Image> first_animation_frame(Bytes bytes, std::uint32_t width, std::uint32_t height) {
    auto size = TRY(checked_buffer_size(width, height, 4));
    // Points at the caller's bytes without copying them; they must stay unchanged while the
    // decoder lives.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    // Fails when the library and the headers it was compiled against do not match.
    if (!WebPAnimDecoderOptionsInit(&options))
        return std::unexpected(std::string("cannot create a WebP decoder"));
    // Four bytes a pixel with colours not premultiplied, in the order that Rgba8 names.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                               &WebPAnimDecoderDelete);
    if (!decoder)
        return std::unexpected(std::string("invalid WebP animation"));
    WebPAnimInfo info{};
    // size comes from the sides given by features_of. A canvas of other sides would make the copy
    // below read a wrong range of the decoder's buffer.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width || info.canvas_height != height)
        return std::unexpected(std::string("invalid WebP animation"));
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // frame points into a buffer the decoder owns and frees, so the pixels are copied into the
    // image before the decoder goes out of scope. The timestamp is a required output with no use
    // here.
    if (!WebPAnimDecoderHasMoreFrames(decoder.get()) || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        return std::unexpected(std::string("cannot decode the first WebP frame"));
    Image image{width, height, PixelLayout::Rgba8, std::vector<std::uint8_t>(frame, frame + size)};
    return image;
}

}  // namespace

// For an animation these are the canvas sides, the same ones decode_webp gives its image.
Result<Dimensions> probe_webp(Bytes bytes) {
    auto features = TRY(features_of(bytes));
    return Dimensions{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

Result<Image> decode_webp(Bytes bytes) {
    auto features = TRY(features_of(bytes));
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    if (features.has_animation)
        return first_animation_frame(bytes, width, height);
    // Without alpha the image takes three bytes a pixel, and the choice of decoding call below
    // must follow the same flag or stride and size would not fit.
    const PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    auto size = TRY(checked_buffer_size(width, height, bytes_per_pixel(layout)));
    Image image{width, height, layout, std::vector<std::uint8_t>(size)};
    // Rows are packed: 100 pixels of Rgb8 give a stride of 300.
    const int stride = static_cast<int>(width * bytes_per_pixel(layout));
    // Both calls write straight into the image and return null on bad data or when size is too
    // small for stride × height.
    auto* decoded = features.has_alpha
                        ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), size, stride)
                        : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(), size, stride);
    if (!decoded)
        return std::unexpected(std::string("invalid WebP image data"));
    return image;
}

}  // namespace commands::image::codec
