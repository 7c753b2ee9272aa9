// GIF through giflib: the first frame, drawn onto a transparent canvas of the logical screen's size.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "commands/image/codec/byte_reader.h"
#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// The cursor that read_input advances; position never exceeds the size, so the subtraction there
// cannot wrap.
struct MemoryInput {
    Bytes bytes;
    std::size_t position = 0;
};

int read_input(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    // Near the end this gives fewer bytes than asked, which giflib takes as a failed read. With
    // 100 bytes and position 90, a request for 20 gives 10.
    auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->position);
    std::memcpy(out, input->bytes.data() + input->position, count);
    input->position += count;
    return static_cast<int>(count);
}

// Runs on early returns too, so the error paths in decode_gif need not close the file themselves.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF decoding failed";
}

// The logical screen comes right after the six signature bytes.
Result<Dimensions> screen_size(Bytes bytes) {
    ByteReader reader(bytes, 6);
    auto width = TRY(reader.u16_le());
    auto height = TRY(reader.u16_le());
    return Dimensions{width, height};
}

// Reads the first frame's lines, in the order an interlaced frame stores them.
Status read_frame(GifFileType* gif, int transparent, std::vector<std::uint8_t>& canvas, std::uint32_t canvas_width,
                  std::uint32_t canvas_height) {
    // Filled by DGifGetImageDesc, which must have succeeded before this function is called.
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colors)
        return std::unexpected(std::string("GIF frame has no colour table"));
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
        return std::unexpected(std::string("invalid GIF frame"));
    std::vector<GifPixelType> line(TRY(checked_buffer_size(desc.Width, 1, 1)));
    std::vector<int> order;
    if (desc.Interlace) {
        // Each pass has its own first row and step. A height of 10 gives 0, 8, then 4, then 2, 6,
        // then 1, 3, 5, 7, 9.
        constexpr int kStart[] = {0, 4, 2, 1};
        constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < desc.Height; ++y)
            order.push_back(y);
    }
    for (int row : order) {
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK)
            return std::unexpected(gif_error(gif->Error));
        const std::uint64_t y = static_cast<std::uint64_t>(desc.Top) + row;
        // The line has been read even though it falls below the canvas, because the decoder hands
        // out lines in sequence and an interlaced frame may return to visible rows later.
        if (y >= canvas_height)
            continue;
        for (int x = 0; x < desc.Width; ++x) {
            const std::uint64_t cx = static_cast<std::uint64_t>(desc.Left) + x;
            const int index = line[x];
            // Skipped pixels keep the canvas's transparent black. An index beyond the colour table
            // is skipped as well, since looking it up would read outside the table.
            if (cx >= canvas_width || index == transparent || index >= colors->ColorCount)
                continue;
            auto* pixel = &canvas[(y * canvas_width + cx) * 4];
            const GifColorType& color = colors->Colors[index];
            pixel[0] = color.Red;
            pixel[1] = color.Green;
            pixel[2] = color.Blue;
            pixel[3] = 255;
        }
    }
    return {};
}

}  // namespace

Result<Dimensions> probe_gif(Bytes bytes) {
    return screen_size(bytes);
}

Result<Image> decode_gif(Bytes bytes) {
    auto screen = TRY(screen_size(bytes));
    auto size = TRY(checked_buffer_size(screen.width, screen.height, 4));
    // giflib keeps a pointer to input, so it is declared before gif and outlives it.
    MemoryInput input{bytes};
    int error = 0;
    GifFile gif(DGifOpen(&input, read_input, &error));
    if (!gif)
        return std::unexpected(gif_error(error));
    Image image{screen.width, screen.height, PixelLayout::Rgba8, std::vector<std::uint8_t>(size, 0)};
    // Pixel indexes are not negative, so -1 means that no index is transparent.
    int transparent = -1;
    // Records are taken in file order until the first image. An extension that names the
    // transparent index is therefore handled before the frame it precedes is drawn.
    while (true) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return std::unexpected(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE)
            return std::unexpected(std::string("GIF file holds no frame"));
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                return std::unexpected(gif_error(gif->Error));
            TRY(read_frame(gif.get(), transparent, image.pixels, image.width, image.height));
            return image;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
                return std::unexpected(gif_error(gif->Error));
            // giflib puts the block's length in block[0], so the data starts at block[1]: bit 0
            // there says that a transparent index is given, and the index is the fourth data byte.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 0x01))
                transparent = block[4];
            // The remaining sub-blocks must be read up to the null that ends them before the next
            // record type can be read.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return std::unexpected(gif_error(gif->Error));
            }
        }
    }
}

}  // namespace commands::image::codec
