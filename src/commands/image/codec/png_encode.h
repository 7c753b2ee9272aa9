// PNG is the one format images are written in: previews and sheets as 8-bit RGBA, cut images in the
// layout they were decoded in.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image {

// Encodes 8- and 16-bit grey, grey with alpha, RGB and RGBA with the default deflate level and filters;
// float layouts have no PNG form and are refused ("The encoder for Png does not support the pixel layout
// Rgb32F").
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

// An uncompressed international text chunk (iTXt) with an empty language tag and translated keyword.
struct PngTextChunk {
    std::string keyword;
    std::string text;  // UTF-8
};

struct PngWriteOptions {
    bool fast = false;                 // the fastest deflate level for the image data
    std::optional<PngTextChunk> text;  // written right after the header
};

// Which part of the file failed: the signature, header and text chunk, or the image data.
enum class PngWriteStage { Header, Pixels };

struct PngWriteError {
    PngWriteStage stage;
    std::string message;
};

// As encode_png, with options. A side of 0 is written as 1 in the header; the image data then fails.
std::expected<std::vector<std::uint8_t>, PngWriteError> write_png(const Image& image, const PngWriteOptions& options);

}  // namespace commands::image
