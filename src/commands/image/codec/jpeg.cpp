// JPEG through TurboJPEG: grey files stay grey, colour files come out as RGB (CMYK and YCCK converted).
#include <turbojpeg.h>

#include <memory>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

using Decompressor = std::unique_ptr<void, decltype(&tjDestroy)>;

struct JpegHeader {
    int width = 0;
    int height = 0;
    int colorspace = 0;
};

std::string error_of(void* handle) {
    return tjGetErrorStr2(handle);
}

Result<JpegHeader> read_header(void* handle, Bytes bytes) {
    JpegHeader header;
    int subsampling = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &header.width,
                            &header.height, &subsampling, &header.colorspace) != 0)
        return std::unexpected(error_of(handle));
    if (header.width <= 0 || header.height <= 0)
        return std::unexpected(std::string("invalid JPEG dimensions"));
    return header;
}

Result<Decompressor> make_decompressor() {
    Decompressor handle(tjInitDecompress(), &tjDestroy);
    if (!handle)
        return std::unexpected(std::string("cannot create a JPEG decoder"));
    return handle;
}

// Adobe writes CMYK inverted; the common conversion multiplies each colour by black.
std::vector<std::uint8_t> cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk) {
    std::vector<std::uint8_t> rgb(cmyk.size() / 4 * 3);
    for (std::size_t i = 0, o = 0; i + 3 < cmyk.size(); i += 4, o += 3) {
        const unsigned k = cmyk[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            rgb[o + c] = static_cast<std::uint8_t>(cmyk[i + c] * k / 255);
    }
    return rgb;
}

// The libjpeg-turbo scaling factor (at most 1/1) that gives the fewest pixels while keeping both sides
// at least the wished size; 1/1 when no smaller one does.
tjscalingfactor smallest_factor_keeping(const JpegHeader& header, Dimensions at_least) {
    tjscalingfactor best{1, 1};
    std::uint64_t best_pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        const auto factor = factors[i];
        if (factor.num > factor.denom)
            continue;
        const auto width = static_cast<std::uint32_t>(TJSCALED(header.width, factor));
        const auto height = static_cast<std::uint32_t>(TJSCALED(header.height, factor));
        const std::uint64_t pixels = std::uint64_t(width) * height;
        if (width >= at_least.width && height >= at_least.height && pixels < best_pixels) {
            best = factor;
            best_pixels = pixels;
        }
    }
    return best;
}

}  // namespace

Result<Dimensions> probe_jpeg(Bytes bytes) {
    auto handle = TRY(make_decompressor());
    auto header = TRY(read_header(handle.get(), bytes));
    return Dimensions{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height)};
}

Result<Image> decode_jpeg(Bytes bytes) {
    return decode_jpeg_at_least(bytes, std::nullopt);
}

Result<Image> decode_jpeg_at_least(Bytes bytes, std::optional<Dimensions> at_least) {
    auto handle = TRY(make_decompressor());
    auto header = TRY(read_header(handle.get(), bytes));
    if (at_least) {
        // The decoder's inverse DCT scales for free: far less work than decoding every pixel.
        const auto factor = smallest_factor_keeping(header, *at_least);
        header.width = TJSCALED(header.width, factor);
        header.height = TJSCALED(header.height, factor);
    }
    const bool grey = header.colorspace == TJCS_GRAY;
    const bool cmyk = header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK;
    const int pixel_format = grey ? TJPF_GRAY : (cmyk ? TJPF_CMYK : TJPF_RGB);
    const int pixel_size = tjPixelSize[pixel_format];
    auto size = TRY(checked_buffer_size(header.width, header.height, pixel_size));
    std::vector<std::uint8_t> pixels(size);
    // A progressive file with an absurd number of scans would take very long: refuse it.
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), header.width,
                      0, header.height, pixel_format, TJFLAG_LIMITSCANS) != 0) {
        // Stray bytes between markers are common in camera files and harmless; a file cut short is not.
        auto error = error_of(handle.get());
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING || error.starts_with("Premature end"))
            return std::unexpected(error);
    }
    Image image{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height),
                grey ? PixelLayout::L8 : PixelLayout::Rgb8, std::move(pixels)};
    if (cmyk)
        image.pixels = cmyk_to_rgb(image.pixels);
    return image;
}

}  // namespace commands::image::codec
