/*
 * Turns a crop request into a rectangle of whole pixels and stores that cut as a PNG. The
 * rectangle is first worked out in doubles, from the explicit values or else from the aspect
 * ratio, and then rounded down and held to the image. The source has to be loaded before that,
 * because the rectangle depends on the image's real sides.
 */
#include "commands/image/crop.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "commands/image/codec/png_encode.h"
#include "commands/image/source.h"
#include "core/text.h"

namespace commands::image {
namespace {

// The largest std::uint32_t, which a double holds exactly. Converting a larger double would be
// undefined, so the clamps below stop here.
constexpr double kU32MaxAsDouble = 4294967295.0;

// A finite number filling the whole text; infinities and NaN count as no number, so they cannot turn
// into an undefined cut.
std::optional<double> finite_number(std::string_view text) {
    // from_chars does not accept a leading plus sign.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text refuses trailing characters, as in "16px".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Working {
    double x, y, width, height;
};

// One missing or unusable value drops the whole rectangle, and the caller falls back to the ratio.
std::optional<Working> explicit_rectangle(const CropImageSourcePayload& p, double w, double h) {
    if (!p.crop_x || !p.crop_y || !p.crop_width || !p.crop_height)
        return std::nullopt;
    for (double value : {*p.crop_x, *p.crop_y, *p.crop_width, *p.crop_height}) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    if (!(*p.crop_width > 0) || !(*p.crop_height > 0))
        return std::nullopt;
    Working r;
    // The offset is held to the last pixel before the sizes are cut to what remains. In an image
    // 100 wide, x 120.7 becomes 99, and a width of 50 then shrinks to 1.
    r.x = std::min(std::max(std::floor(*p.crop_x), 0.0), std::max(w - 1, 0.0));
    r.y = std::min(std::max(std::floor(*p.crop_y), 0.0), std::max(h - 1, 0.0));
    r.width = std::min(std::max(std::floor(*p.crop_width), 1.0), w - r.x);
    r.height = std::min(std::max(std::floor(*p.crop_height), 1.0), h - r.y);
    return r;
}

Working ratio_rectangle(const std::optional<std::string>& aspect_ratio, double w, double h) {
    const auto ratio = parse_aspect_ratio(aspect_ratio ? std::string_view(*aspect_ratio) : "1:1");
    if (!ratio)
        return {0, 0, w, h};
    // The side that is too long is cut and the rest centred. At 1:1, 200 × 100 gives width 100 at
    // x 50, while 100 × 200 gives height 100 at y 50.
    if (w / h > *ratio) {
        const double width = *ratio * h;
        return {(w - width) * 0.5, 0, width, h};
    }
    const double height = w / *ratio;
    return {0, (h - height) * 0.5, w, height};
}

std::uint32_t whole_offset(double value) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(value), 0.0, kU32MaxAsDouble));
}

std::uint32_t whole_size(double image_side, std::uint32_t offset, double wanted) {
    const double room = std::max(image_side - offset, 0.0);
    const double limit = room == 0 ? 1 : room;
    return static_cast<std::uint32_t>(std::min(limit, std::clamp(std::floor(wanted), 1.0, kU32MaxAsDouble)));
}

}  // namespace

std::optional<double> parse_aspect_ratio(std::string_view text) {
    text = text::trim(text);
    if (text.empty() || text::ascii_lower(text) == "free")
        return std::nullopt;
    // Splits at the first colon, so "16:9:1" leaves "9:1" as the second part, which is no number.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto width = finite_number(text::trim(text.substr(0, colon)));
    const auto height = finite_number(text::trim(text.substr(colon + 1)));
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return *width / *height;
}

Rect crop_rectangle(const CropImageSourcePayload& payload, std::uint32_t width, std::uint32_t height) {
    const double w = width;
    const double h = height;
    // The ratio's rectangle is computed even when the explicit one wins; it has no side effects.
    const Working r = explicit_rectangle(payload, w, h).value_or(ratio_rectangle(payload.aspect_ratio, w, h));
    Rect rect;
    rect.x = whole_offset(r.x);
    rect.y = whole_offset(r.y);
    // The offsets must be set first, as they limit the sizes.
    rect.width = whole_size(w, rect.x, r.width);
    rect.height = whole_size(h, rect.y, r.height);
    return rect;
}

Result<std::string> crop_image_source(const StoreFolders& folders, const CropImageSourcePayload& payload,
                                      const std::optional<std::string>& project_root,
                                      const std::optional<std::string>& project_id,
                                      const ImageCommandSettings& settings) {
    const std::string_view source = TRY(trimmed_image_source(payload.source));
    auto image = TRY(load_image_source(folders, source, settings.remote));
    auto png = encode_png(copy_region(image, crop_rectangle(payload, image.width, image.height)));
    if (!png)
        return std::unexpected("Failed to encode cropped image: " + png.error());
    return persist_generated_image(folders, *png, "png", project_root, project_id.value_or(""), *settings.clock);
}

}  // namespace commands::image
