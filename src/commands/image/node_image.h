// Node images: the full image stored byte for byte, and a preview small enough for the canvas, either
// the full image itself or a downscaled PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/image/store.h"
#include "core/clock.h"
#include "core/result.h"

namespace commands::image {

struct PreparedNodeImage {
    std::string image_path;
    std::string preview_image_path;
    std::string aspect_ratio;
};

// {"imagePath":..., "previewImagePath":..., "aspectRatio":...}
std::string to_json_text(const PreparedNodeImage& prepared);

struct NodeImageRequest {
    std::span<const std::uint8_t> bytes;
    std::string_view extension;  // stored under it; never used to recognise the format
    std::uint32_t preview_bound = 512;
    std::string_view label;  // "binary" or "source", for the log line
    std::optional<std::string> project_root;
    std::string_view project_id;
};

// Stores the full image, and a preview whose longest side equals the bound unless the full image may
// serve as its own preview. Logs the timing line on success.
Result<PreparedNodeImage> prepare_node_image(const StoreFolders& folders, const NodeImageRequest& request,
                                             const core::Clock& clock = core::system_clock());

// Width and height divided by their greatest common divisor, "16:9"; a zero side counts as 1.
std::string aspect_ratio_text(std::uint32_t width, std::uint32_t height);

// The preview bound a command asks for: the wished value kept within 64..4096, 512 when none.
std::uint32_t preview_bound(std::optional<std::uint32_t> wished);

}  // namespace commands::image
