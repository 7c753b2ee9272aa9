// PNG through libpng. libpng reports errors by longjmp, so every libpng call sits in a small phase
// function whose frame holds nothing that needs destroying; buffers live in the caller's frame.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes input;
    std::size_t position = 0;
    char error[200] = {};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bit_depth = 0;

    ~PngReadState() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (length > state->input.size() - state->position)
        png_error(png, "unexpected end of file");
    std::memcpy(out, state->input.data() + state->position, length);
    state->position += length;
}

// Reads the chunks before the image data and sets up the transforms that keep the file's layout:
// palettes and transparency chunks become RGB(A), low bit depths become 8 bits, 16-bit samples come out
// in the machine's byte order.
bool read_header(PngReadState& state) {
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_read_fn(state.png, &state, read_from_memory);
    png_read_info(state.png, state.info);
    int color_type = png_get_color_type(state.png, state.info);
    int bit_depth = png_get_bit_depth(state.png, state.info);
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(state.png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(state.png);
    if (bit_depth == 16)
        png_set_swap(state.png);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    state.width = png_get_image_width(state.png, state.info);
    state.height = png_get_image_height(state.png, state.info);
    state.channels = png_get_channels(state.png, state.info);
    state.bit_depth = png_get_bit_depth(state.png, state.info);
    return true;
}

bool read_rows(PngReadState& state, png_bytepp rows) {
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_image(state.png, rows);
    return true;
}

// Whether every chunk before the image data lies within the file. The reader allocates and clears a
// chunk's announced length before it reads the chunk, so a small file announcing a chunk of gigabytes
// would cost that much memory before the missing bytes are noticed.
bool chunks_fit(Bytes bytes) {
    std::size_t position = 8;  // after the signature
    while (bytes.size() - position >= 8) {
        const std::uint32_t length = std::uint32_t{bytes[position]} << 24 | std::uint32_t{bytes[position + 1]} << 16 |
                                     std::uint32_t{bytes[position + 2]} << 8 | bytes[position + 3];
        if (std::memcmp(bytes.data() + position + 4, "IDAT", 4) == 0)
            return true;
        if (length > bytes.size() - position - 8 || bytes.size() - position - 8 - length < 4)
            return false;
        position += 12 + std::size_t{length};
    }
    return true;
}

Result<std::unique_ptr<PngReadState>> start_reading(Bytes bytes) {
    if (bytes.size() < 8 || !chunks_fit(bytes))
        return std::unexpected(std::string("unexpected end of file"));
    auto state = std::make_unique<PngReadState>();
    state->input = bytes;
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), on_error, on_warning);
    if (!state->png)
        return std::unexpected(std::string("cannot create a PNG reader"));
    state->info = png_create_info_struct(state->png);
    if (!state->info)
        return std::unexpected(std::string("cannot create a PNG reader"));
    if (!read_header(*state))
        return std::unexpected(std::string(state->error));
    return state;
}

Result<PixelLayout> png_layout_of(int channels, int bit_depth) {
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    if (channels < 1 || channels > 4 || (bit_depth != 8 && bit_depth != 16))
        return std::unexpected(std::string("unsupported PNG pixel layout"));
    return bit_depth == 8 ? k8[channels - 1] : k16[channels - 1];
}

}  // namespace

Result<Dimensions> probe_png(Bytes bytes) {
    auto state = TRY(start_reading(bytes));
    return Dimensions{state->width, state->height};
}

Result<Image> decode_png(Bytes bytes) {
    auto state = TRY(start_reading(bytes));
    Image image{state->width, state->height, TRY(png_layout_of(state->channels, state->bit_depth)), {}};
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * bytes_per_pixel(image.layout);
    auto size = TRY(checked_buffer_size(image.width, image.height, bytes_per_pixel(image.layout)));
    if (png_get_rowbytes(state->png, state->info) != row_bytes)
        return std::unexpected(std::string("unexpected PNG row size"));
    image.pixels.resize(size);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = image.pixels.data() + y * row_bytes;
    if (!read_rows(*state, rows.data()))
        return std::unexpected(std::string(state->error));
    return image;
}

}  // namespace commands::image::codec
