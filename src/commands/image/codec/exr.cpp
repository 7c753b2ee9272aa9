// OpenEXR through the OpenEXR library: RGB or RGBA as 32-bit floats. The library reports faults by
// exceptions, which stop here.
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// Lets the OpenEXR library read the caller's bytes without copying them all first; the bytes must
// outlive the stream.
class MemoryStream final : public Imf::IStream {
  public:
    explicit MemoryStream(Bytes bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    bool read(char out[], int count) override {
        // The position is capped at the size before subtracting, because seekg accepts any
        // position and the remaining length would otherwise wrap. With 100 bytes and position 90,
        // a count of 10 passes and 11 throws.
        if (count < 0 ||
            static_cast<std::uint64_t>(count) > bytes_.size() - std::min<std::uint64_t>(position_, bytes_.size()))
            throw std::runtime_error("unexpected end of file");
        std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::uint64_t>(count);
        // False tells the library that this read reached the end of the data; running short throws
        // instead.
        return position_ < bytes_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }

  private:
    Bytes bytes_;
    std::uint64_t position_ = 0;
};

struct Window {
    int x_min = 0;
    int y_min = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<Window> window_of(const Imf::RgbaInputFile& file) {
    const auto& box = file.dataWindow();
    // Both corners are inclusive, hence the added 1: x from 0 to 1919 is 1920 wide. The 64-bit
    // arithmetic keeps the difference of two extreme int corners from overflowing.
    const std::int64_t width = static_cast<std::int64_t>(box.max.x) - box.min.x + 1;
    const std::int64_t height = static_cast<std::int64_t>(box.max.y) - box.min.y + 1;
    if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX)
        return std::unexpected(std::string("invalid OpenEXR data window"));
    return Window{box.min.x, box.min.y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Result<Image> read_pixels(Imf::RgbaInputFile& file) {
    auto window = TRY(window_of(file));
    const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
    const PixelLayout layout = alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
    // The half-float staging buffer and the float result together stay under the limit.
    TRY(checked_buffer_size(window.width, window.height, sizeof(Imf::Rgba) + bytes_per_pixel(layout)));
    const std::size_t count = static_cast<std::size_t>(window.width) * window.height;
    std::vector<Imf::Rgba> staging(count);
    // The library addresses pixels from a base pointer shifted by the window's origin; an origin that
    // far out would move the pointer beyond any address.
    const std::int64_t origin =
        -static_cast<std::int64_t>(window.x_min) - static_cast<std::int64_t>(window.y_min) * window.width;
    if (origin > (std::int64_t{1} << 36) || origin < -(std::int64_t{1} << 36))
        return std::unexpected(std::string("OpenEXR data window lies too far from the origin"));
    // The library finds pixel (x, y) at base + x + y * width. With x_min 10, y_min 20 and width
    // 100 the origin is -2010, so the window's first pixel lands at -2010 + 10 + 2000 = 0, the
    // start of staging.
    file.setFrameBuffer(staging.data() + origin, 1, window.width);
    // Both line numbers are inclusive and in the window's coordinates, not counted from 0.
    file.readPixels(file.dataWindow().min.y, file.dataWindow().max.y);
    Image image{window.width, window.height, layout, std::vector<std::uint8_t>(count * bytes_per_pixel(layout))};
    auto* out = reinterpret_cast<float*>(image.pixels.data());
    for (const auto& pixel : staging) {
        *out++ = pixel.r;
        *out++ = pixel.g;
        *out++ = pixel.b;
        // An Rgb32F buffer has room for three floats per pixel, so a fourth would run past its
        // end.
        if (alpha)
            *out++ = pixel.a;
    }
    return image;
}

}  // namespace

Result<Dimensions> probe_exr(Bytes bytes) {
    try {
        // The stream is declared before the file that reads from it, so it is destroyed later.
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream);
        auto window = TRY(window_of(file));
        return Dimensions{window.width, window.height};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

Result<Image> decode_exr(Bytes bytes) {
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream);
        return read_pixels(file);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace commands::image::codec
