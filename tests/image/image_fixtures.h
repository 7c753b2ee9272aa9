// Small image files for the image tests: the committed fixtures, and files built in memory for the
// formats that have no converter at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/image/codec/image.h"

namespace image_test {

using Bytes = std::vector<std::uint8_t>;

// The stored name of the bytes "hello": their MD5.
inline constexpr const char* kHelloName = "5d41402abc4b2a76b9719d911017c592";
// The font the labels are drawn with.
inline const std::filesystem::path kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::filesystem::path fixture_dir();
Bytes fixture(const std::string& name);

// A width × height RGBA8 image whose pixels are a simple gradient.
commands::image::Image gradient(std::uint32_t width, std::uint32_t height);
// A width × height RGBA8 picture with what photos have: soft light, film grain and hard edges.
commands::image::Image photo_like(std::uint32_t width, std::uint32_t height);
// Encoded with our own PNG encoder.
Bytes png_of(const commands::image::Image& image);
Bytes jpeg_of(std::uint32_t width, std::uint32_t height);  // of the gradient, quality 85
Bytes jpeg_of(const commands::image::Image& image, int quality);

Bytes farbfeld_of(std::uint32_t width, std::uint32_t height);
Bytes qoi_of(std::uint32_t width, std::uint32_t height);
Bytes exr_of(std::uint32_t width, std::uint32_t height, bool alpha);
// An ICO file with one entry holding the PNG.
Bytes ico_with_png(const Bytes& png, std::uint32_t width, std::uint32_t height);
// A PNG file whose header announces the size (with a valid checksum) and whose data is one empty chunk.
Bytes png_header_only(std::uint32_t width, std::uint32_t height);

// One PNG chunk: length, type, data and a valid checksum.
Bytes png_chunk(const std::string& type, const Bytes& data);

}  // namespace image_test
