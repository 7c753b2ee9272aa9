// libpng reports errors by longjmp: the libpng calls sit in one function whose frame holds nothing that
// needs destroying.
#include "commands/image/codec/png_encode.h"

#include <png.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>

#include <fmt/format.h>

namespace commands::image {
namespace {

// Lives in write_png's frame, outside the function that longjmp leaves, so the output vector and
// the libpng structs are still destroyed after an error.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> output;
    char error[200] = {};

    // `info` is null when creating it failed; the write struct must be released even then.
    ~PngWriteState() {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// libpng requires that an error handler does not return. The message is copied first, cut to 199
// characters, and the jump then lands at the setjmp in run_png_write.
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

// The output is already in memory. A null flush callback would make libpng use its default one,
// which treats the I/O pointer as a FILE.
void flush_nothing(png_structp) {}

// Holds only references, pointers and integers, so a longjmp past it skips no destructor. What
// they refer to belongs to write_png or its caller and outlives the call.
struct PngJob {
    const Image& image;
    const PngWriteOptions& options;
    int color_type;
    int bit_depth;
    png_bytepp rows;  // null when the pixel buffer does not match the image
    std::string* pixels_error;
};

// Returns false after a libpng error; `stage` tells how far the writing came.
bool run_png_write(PngWriteState& state, const PngJob& job, volatile PngWriteStage& stage) {
    // Control comes back here with a nonzero value after on_error, whose message is then in
    // `state.error`.
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    // Written through a volatile reference so that the caller reads the latest stage even when a
    // longjmp ended the function.
    stage = PngWriteStage::Header;
    png_set_write_fn(state.png, &state, write_to_memory, flush_nothing);
    if (job.options.fast)
        png_set_compression_level(state.png, Z_BEST_SPEED);
    // libpng refuses a side of 0, so 1 stands in for it; the header is then still written and the
    // failure is reported for the pixels instead.
    png_set_IHDR(state.png, state.info, job.image.width ? job.image.width : 1, job.image.height ? job.image.height : 1,
                 job.bit_depth, job.color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    if (job.options.text) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(job.options.text->keyword.c_str());
        text.text = const_cast<png_charp>(job.options.text->text.c_str());
        text.itxt_length = job.options.text->text.size();
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        png_set_text(state.png, state.info, &text, 1);
    }
    png_write_info(state.png, state.info);
    stage = PngWriteStage::Pixels;
    // Checked only after the header and text are written, so a header error, such as one raised by
    // libpng for the sides, is reported ahead of a bad pixel buffer.
    if (!job.rows) {
        std::snprintf(state.error, sizeof state.error, "%s", job.pixels_error->c_str());
        return false;
    }
    // PNG stores 16-bit samples high byte first: a sample 0x1234 held in memory as 34 12 is
    // written as 12 34.
    if (job.bit_depth == 16)
        png_set_swap(state.png);
    png_write_image(state.png, job.rows);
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

// Uses the default options and keeps only the message of an error, dropping the stage.
Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
    auto written = write_png(image, {});
    if (!written)
        return std::unexpected(std::move(written.error().message));
    return std::move(*written);
}

std::expected<std::vector<std::uint8_t>, PngWriteError> write_png(const Image& image, const PngWriteOptions& options) {
    auto fail = [](PngWriteStage stage, std::string message) {
        return std::unexpected(PngWriteError{stage, std::move(message)});
    };
    // Leaves one or two bytes per channel, so the bit depth computed below is 8 or 16.
    if (bytes_per_channel(image.layout) > 2)
        return fail(PngWriteStage::Header,
                    fmt::format("The encoder for Png does not support the pixel layout {}", layout_name(image.layout)));
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * bytes_per_pixel(image.layout);
    std::string pixels_error;
    std::vector<png_bytep> rows;
    // A mismatch is not returned at once: `rows` stays empty, and run_png_write turns that into a
    // Pixels error after the header. Row pointers are built only when the buffer holds exactly
    // `height` rows, so they stay inside it.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height) {
        pixels_error =
            fmt::format("invalid {}x{} image buffer of {} bytes", image.width, image.height, image.pixels.size());
    } else {
        rows.resize(image.height);
        // The cast only satisfies libpng's parameter type; it copies each row to its own buffer
        // before transforming it, so the image is not changed.
        for (std::uint32_t y = 0; y < image.height; ++y)
            rows[y] = const_cast<png_bytep>(image.pixels.data() + y * row_bytes);
    }
    PngWriteState state;
    // libpng keeps the address of `state` for its callbacks, so the object must stay in place
    // until writing ends.
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!state.png)
        return fail(PngWriteStage::Header, "cannot create a PNG writer");
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return fail(PngWriteStage::Header, "cannot create a PNG writer");
    const int bit_depth = static_cast<int>(bytes_per_channel(image.layout) * 8);
    const PngJob job{
        image, options, color_type_of(image.layout), bit_depth, rows.empty() ? nullptr : rows.data(), &pixels_error};
    volatile PngWriteStage stage = PngWriteStage::Header;
    if (!run_png_write(state, job, stage))
        return fail(stage, state.error);
    return std::move(state.output);
}

}  // namespace commands::image
