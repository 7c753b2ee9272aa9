// The image probe, every decoder (picked by the content's signature), the PNG chunk walker and the
// bounded inflater behind it, all on each input, so image files serve as seeds as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/format.h"
#include "commands/image/codec/png_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace image = commands::image;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)image::guess_format(bytes);
    auto probed = image::probe_dimensions(bytes);
    // A small file may announce a picture of hundreds of megabytes, which the decoders accept up to their
    // memory limit; decoding those would spend the run on filling pixels rather than on reading headers.
    const bool large = probed && std::uint64_t{probed->width} * probed->height > (std::uint64_t{1} << 22);
    if (auto decoded = large ? std::nullopt : std::optional(image::decode_image(bytes)); decoded && *decoded) {
        const auto& picture = **decoded;
        const std::size_t expected =
            std::size_t{picture.width} * picture.height * image::bytes_per_pixel(picture.layout);
        if (picture.pixels.size() != expected)
            std::abort();
        // What the probe reads from the header is what the decoder makes.
        if (probed && (probed->width != picture.width || probed->height != picture.height))
            std::abort();
    }
    (void)image::png_chunks_before_image_data(bytes);
    if (auto inflated = image::inflate_zlib(bytes, 1 << 16); inflated && inflated->size() > (1 << 16))
        std::abort();
    return 0;
}
