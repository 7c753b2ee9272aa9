// Placing a picture on the desktop's clipboard through the display's own helper program: wl-copy
// under Wayland, xclip under X11, the picture handed over as PNG on its standard input.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/image/codec/image.h"
#include "commands/image/commands.h"

namespace commands::image {

// What decides the helper, read from the environment where the command starts.
struct ClipboardSettings {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> x_display;        // DISPLAY
    std::chrono::milliseconds timeout = std::chrono::seconds(10);

    static ClipboardSettings from_environment();
};

// The picture, any layout, as PNG through the helper. Errors: no display, the helper missing, failing
// or not finishing in time.
Status write_image_to_clipboard(const Image& image, const ClipboardSettings& settings);

// Resolves and decodes the source and places it on the clipboard. Errors: "Image source is empty", the
// resolver's, "Failed to decode image source: {}", "Failed to write image into clipboard: {}".
Status copy_image_source_to_clipboard(const StoreFolders& folders, const std::string& source,
                                      const ClipboardSettings& clipboard, const ImageCommandSettings& settings = {});

}  // namespace commands::image
