/*
 * Turns an image source into a PNG on the desktop clipboard by running an external helper. The
 * source is trimmed, resolved to bytes and decoded, then converted to 8-bit RGBA, encoded as PNG
 * and piped to the helper's standard input. The display settings decide which helper runs, and
 * they are passed in, so the environment is read only when from_environment is called. Each step
 * returns early on failure, so the helper starts only once a complete PNG exists.
 */
#include "commands/image/clipboard.h"

#include <cstdlib>

#include <fmt/format.h>

#include "commands/image/codec/convert.h"
#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/source.h"
#include "core/text.h"
#include "platform/process.h"

namespace commands::image {
namespace {

std::optional<std::string> non_empty_variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, so an empty WAYLAND_DISPLAY still lets
    // DISPLAY choose xclip.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// A fixed argument vector: nothing of the picture or the source reaches the command line.
Result<platform::ProcessSpec> helper_for(const ClipboardSettings& settings) {
    platform::ProcessSpec spec;
    // Wayland is tested first and wins when both variables are set, as they commonly are where
    // XWayland runs.
    if (settings.wayland_display) {
        spec.program = "wl-copy";
        spec.args = {"--type", "image/png"};
    } else if (settings.x_display) {
        spec.program = "xclip";
        spec.args = {"-selection", "clipboard", "-t", "image/png"};
    } else {
        return std::unexpected(
            std::string("no display to hold the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)"));
    }
    // The helper leaves a process behind that owns the clipboard and keeps the outputs it was given;
    // the run ends with the helper itself, and the owner lives on.
    spec.outputs_without_pipes = true;
    spec.timeout = settings.timeout;
    return spec;
}

}  // namespace

ClipboardSettings ClipboardSettings::from_environment() {
    ClipboardSettings settings;
    settings.wayland_display = non_empty_variable("WAYLAND_DISPLAY");
    settings.x_display = non_empty_variable("DISPLAY");
    return settings;
}

Status write_image_to_clipboard(const Image& image, const ClipboardSettings& settings) {
    auto spec = TRY(helper_for(settings));
    auto rgba = TRY(to_rgba8(image));
    auto png = TRY(encode_png(rgba));
    spec.stdin_text.assign(png.begin(), png.end());
    auto result = TRY(platform::run_process(spec));
    const std::string program = spec.program.string();
    // The timeout is reported before the exit status is looked at, so a run cut short is not
    // described as an ordinary failure.
    if (result.timed_out)
        return std::unexpected(fmt::format("{} did not finish within {} ms", program, settings.timeout.count()));
    if (result.exit_code != 0) {
        // The helper's own message is added only if something remains after trimming; it may be in
        // any encoding, hence the lossy UTF-8 conversion.
        const std::string_view said = text::trim(result.stderr_text);
        return std::unexpected(said.empty() ? fmt::format("{} exited with status {}", program, result.exit_code)
                                            : fmt::format("{} exited with status {}: {}", program, result.exit_code,
                                                          text::utf8_lossy(said)));
    }
    return {};
}

Status copy_image_source_to_clipboard(const StoreFolders& folders, const std::string& source,
                                      const ClipboardSettings& clipboard, const ImageCommandSettings& settings) {
    // Errors from trimming and resolving pass through unchanged; only decoding and clipboard
    // errors gain a prefix below.
    const std::string_view trimmed = TRY(trimmed_image_source(source));
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    auto image = decode_image(resolved.bytes);
    if (!image)
        return std::unexpected("Failed to decode image source: " + image.error());
    auto written = write_image_to_clipboard(*image, clipboard);
    if (!written)
        return std::unexpected("Failed to write image into clipboard: " + written.error());
    return {};
}

}  // namespace commands::image
