// TIFF through libtiff, read from memory. Plain strip images of 8- or 16-bit integer or 32-bit float
// grey or RGB samples keep their layout; everything else (palettes, CMYK, YCbCr, tiles, other bit
// depths) goes through libtiff's own conversion to 8-bit RGBA.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// The state libtiff hands back to each callback as an opaque handle. libtiff keeps the bare
// pointer, so this object must outlive the TIFF handle: probe_tiff and decode_tiff declare it
// first, which destroys it last.
struct MemoryFile {
    Bytes bytes;
    toff_t position = 0;
    std::string error;
};

// Gives what is left when less than the request remains: with 10 bytes and position 8, a request
// for 4 copies 2 and returns 2. Testing the position first keeps the unsigned subtraction from
// wrapping.
tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->bytes.size())
        return 0;
    auto count = std::min<toff_t>(static_cast<toff_t>(size), file->bytes.size() - file->position);
    std::memcpy(out, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

// The file is opened for reading, so a write is answered with an error.
tmsize_t write_proc(thandle_t, void*, tmsize_t) {
    return -1;
}

// toff_t is unsigned, so a backward step arrives as a huge number and the addition wraps to the
// right place: position 10 with offset -4 gives 6. The position may also land beyond the end;
// read_proc then returns 0.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    file->position = base + offset;
    return file->position;
}

// Nothing to release, because the bytes belong to the caller of probe_tiff or decode_tiff.
int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Returning 0 tells libtiff that no mapping exists, so the data comes through read_proc. The "m"
// in the open mode asks for the same.
int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Keeps libtiff's first error text for the reply; warnings are dropped.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file->error.empty()) {
        // vsnprintf cuts longer messages to 255 characters and a terminator.
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        file->error = module ? std::string(module) + ": " + text : std::string(text);
    }
    // A non-zero result marks the error as handled, so libtiff does not pass it on to its global
    // handler, which would print it.
    return 1;
}

// Non-zero here too, which keeps the warning away from the global handler.
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

using TiffHandle = std::unique_ptr<TIFF, decltype(&TIFFClose)>;

// The options are needed just for the open call, since libtiff copies them into the handle, and
// are freed on return. The handle itself keeps pointing at file.
Result<TiffHandle> open_tiff(MemoryFile& file) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    if (!options)
        return std::unexpected(std::string("cannot create a TIFF reader"));
    // Limits each single allocation inside libtiff, such as a strip buffer, which the size check
    // on the output image does not cover.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeMemoryLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
    TiffHandle tiff(TIFFClientOpenExt("memory", "rm", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                      map_proc, unmap_proc, options.get()),
                    &TIFFClose);
    // on_error has run by now if libtiff reported a cause; the fixed text covers a failure without
    // one.
    if (!tiff)
        return std::unexpected(file.error.empty() ? std::string("invalid TIFF file") : file.error);
    return tiff;
}

// Takes file just for its error text, which is filled when libtiff complained while reading the
// tags.
Result<Dimensions> dimensions_of(TIFF* tiff, const MemoryFile& file) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return std::unexpected(file.error.empty() ? std::string("TIFF image without dimensions") : file.error);
    if (width == 0 || height == 0)
        return std::unexpected(std::string("invalid TIFF dimensions"));
    return Dimensions{width, height};
}

// The layout when the samples can be read as they are stored, else nothing.
std::optional<PixelLayout> direct_layout(TIFF* tiff) {
    // The starting values are the TIFF defaults. Photometric has no default, which is why it is
    // asked for with plain TIFFGetField and its absence ends in the RGBA conversion.
    std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    // Tiled images are turned away because TIFFReadScanline works on strips alone.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(tiff))
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    // With separate planes a scanline holds one channel, not whole interleaved pixels as the
    // layouts expect.
    if (planar != PLANARCONFIG_CONTIG)
        return std::nullopt;
    // Images where 0 means white do not match here; taken as stored they would come out inverted,
    // so the RGBA conversion handles them.
    if (photometric == PHOTOMETRIC_MINISBLACK && format == SAMPLEFORMAT_UINT && (samples == 1 || samples == 2)) {
        if (bits == 8)
            return samples == 1 ? PixelLayout::L8 : PixelLayout::La8;
        if (bits == 16)
            return samples == 1 ? PixelLayout::L16 : PixelLayout::La16;
    }
    if (photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4)) {
        if (format == SAMPLEFORMAT_UINT && bits == 8)
            return samples == 3 ? PixelLayout::Rgb8 : PixelLayout::Rgba8;
        if (format == SAMPLEFORMAT_UINT && bits == 16)
            return samples == 3 ? PixelLayout::Rgb16 : PixelLayout::Rgba16;
        if (format == SAMPLEFORMAT_IEEEFP && bits == 32)
            return samples == 3 ? PixelLayout::Rgb32F : PixelLayout::Rgba32F;
    }
    return std::nullopt;
}

}  // namespace

// Opening parses the first directory, which is enough for the sides; no pixel data is decoded.
Result<Dimensions> probe_tiff(Bytes bytes) {
    MemoryFile file{bytes};
    auto tiff = TRY(open_tiff(file));
    return dimensions_of(tiff.get(), file);
}

Result<Image> decode_tiff(Bytes bytes) {
    MemoryFile file{bytes};
    auto tiff = TRY(open_tiff(file));
    auto size = TRY(dimensions_of(tiff.get(), file));
    // Captures file by reference, so the text is read when a step fails, after on_error has stored
    // the cause.
    auto failure = [&] {
        return std::unexpected(file.error.empty() ? std::string("invalid TIFF image data") : file.error);
    };
    if (auto layout = direct_layout(tiff.get())) {
        // Rows are packed without padding: 100 pixels of Rgb16 take 100 × 6 = 600 bytes.
        const std::size_t row_bytes = static_cast<std::size_t>(size.width) * bytes_per_pixel(*layout);
        Image image{
            size.width, size.height, *layout,
            std::vector<std::uint8_t>(TRY(checked_buffer_size(size.width, size.height, bytes_per_pixel(*layout))))};
        // TIFFReadScanline writes a whole scanline of libtiff's own size. A larger one would run
        // past the end of the buffer on the last row, and a smaller one would leave gaps.
        if (TIFFScanlineSize64(tiff.get()) != row_bytes)
            return failure();
        // Rows are read from the top down, since compressed strips decode in sequence and going
        // back would mean decoding a strip again.
        for (std::uint32_t y = 0; y < size.height; ++y) {
            if (TIFFReadScanline(tiff.get(), image.pixels.data() + y * row_bytes, y, 0) < 0)
                return failure();
        }
        return image;
    }
    // Four bytes a pixel match the raster of 32-bit words. The call names the top-left orientation
    // because libtiff otherwise puts the bottom row first, and its last argument 0 lets libtiff
    // carry on after a decoding error instead of stopping.
    Image image{size.width, size.height, PixelLayout::Rgba8,
                std::vector<std::uint8_t>(TRY(checked_buffer_size(size.width, size.height, 4)))};
    // libtiff's RGBA raster holds each pixel as one 32-bit word whose bytes in memory are R, G, B, A.
    if (!TIFFReadRGBAImageOriented(tiff.get(), size.width, size.height,
                                   reinterpret_cast<std::uint32_t*>(image.pixels.data()), ORIENTATION_TOPLEFT, 0))
        return failure();
    return image;
}

}  // namespace commands::image::codec
