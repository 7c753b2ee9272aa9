// libpng reports errors by longjmp: the libpng calls sit in one function whose frame holds nothing that
// needs destroying.
#include "commands/image/codec/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include <fmt/format.h>

namespace commands::image {
namespace {

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> output;
    char error[200] = {};

    ~PngWriteState() {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->output.insert(state->output.end(), data, data + length);
}

void flush_nothing(png_structp) {}

bool write_png(PngWriteState& state, const Image& image, int color_type, int bit_depth, png_bytepp rows) {
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_write_fn(state.png, &state, write_to_memory, flush_nothing);
    png_set_IHDR(state.png, state.info, image.width, image.height, bit_depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);
    if (bit_depth == 16)
        png_set_swap(state.png);
    png_write_image(state.png, rows);
    png_write_end(state.png, nullptr);
    return true;
}

int color_type_of(PixelLayout layout) {
    switch (channel_count(layout)) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
    if (bytes_per_channel(image.layout) > 2)
        return std::unexpected(
            fmt::format("The encoder for Png does not support the pixel layout {}", layout_name(image.layout)));
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * bytes_per_pixel(image.layout);
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height)
        return std::unexpected(
            fmt::format("invalid {}x{} image buffer of {} bytes", image.width, image.height, image.pixels.size()));
    PngWriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!state.png)
        return std::unexpected(std::string("cannot create a PNG writer"));
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return std::unexpected(std::string("cannot create a PNG writer"));
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * row_bytes);
    const int bit_depth = static_cast<int>(bytes_per_channel(image.layout) * 8);
    if (!write_png(state, image, color_type_of(image.layout), bit_depth, rows.data()))
        return std::unexpected(std::string(state.error));
    return std::move(state.output);
}

}  // namespace commands::image
