// Text on storyboard sheets: colours, blending, one system font loaded once per process, and the
// measuring, fitting and drawing of one line of text for frame labels and notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/image/codec/image.h"

namespace commands::image {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// "#rrggbb" or "#rrggbbaa" (any number of leading '#', blanks around, any case); anything else is the
// fallback RGBA(15, 17, 21, 255).
Rgba parse_hex_color(std::string_view text);

// Straight-alpha "over" in single precision, channels truncated to 8 bits.
Rgba blend_over(Rgba top, Rgba bottom);

// Canvases are 8-bit RGBA images.
Rgba pixel_at(const Image& canvas, std::uint32_t x, std::uint32_t y);
void set_pixel(Image& canvas, std::uint32_t x, std::uint32_t y, Rgba colour);

// A solid rectangle blended onto the canvas in integer arithmetic, clipped to it.
void fill_rect_blended(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       Rgba colour);

// The bytes of an outline font file, checked once to hold a usable face 0; shared read-only.
struct OverlayFont {
    std::filesystem::path path;
    std::string data;
};

// Fonts tried in order; a collection contributes its first face (wqy-microhei's is a Simplified
// Chinese sans).
std::vector<std::filesystem::path> default_overlay_font_candidates();

// The first candidate that reads and parses, logged; or nothing, logged too.
std::shared_ptr<const OverlayFont> load_overlay_font(const std::vector<std::filesystem::path>& candidates);

// Loads the font on first use and then hands out the same result, font or none, for ever; concurrent
// first users wait for one load.
class OverlayFontCell {
  public:
    explicit OverlayFontCell(std::vector<std::filesystem::path> candidates = default_overlay_font_candidates());
    std::shared_ptr<const OverlayFont> get();

  private:
    std::vector<std::filesystem::path> candidates_;
    std::once_flag once_;
    std::shared_ptr<const OverlayFont> font_;
};

// The process's cell, filled by the first merge that wants text.
OverlayFontCell& process_overlay_font_cell();

struct TextSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TextSize&, const TextSize&) = default;
};

// One merge's view of the shared font at one scale: ascent minus descent spans `scale` pixels. Not
// shared between threads.
class TextFace {
  public:
    static std::optional<TextFace> open(std::shared_ptr<const OverlayFont> font, std::uint32_t scale);
    TextFace(TextFace&&) noexcept;
    TextFace& operator=(TextFace&&) noexcept;
    ~TextFace();

    std::uint32_t scale() const;
    TextSize measure(std::string_view text);
    // (x, y) is the line's left edge and ascent line.
    void draw(Image& canvas, Rgba colour, std::int32_t x, std::int32_t y, std::string_view text);

    struct State;

  private:
    explicit TextFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Boxes and bands that depend on the text scale alone.
struct OverlayMetrics {
    std::uint32_t label_padding;
    std::uint32_t label_box_height;
    std::uint32_t note_band_height;
};
OverlayMetrics overlay_metrics(std::uint32_t scale);

// White space folded to single blanks; shortened with "..." until it fits `width_limit`.
std::string fit_note_text(TextFace& face, std::string_view note, std::uint32_t width_limit);

void draw_frame_index_label(Image& canvas, TextFace& face, std::uint32_t cell_x, std::uint32_t cell_y,
                            std::string_view label, Rgba colour);

struct NoteCell {
    std::uint32_t x, y, width, height;
    std::uint32_t note_height;  // the band reserved under the cell
    bool bottom;                // in that band, rather than over the cell's foot
};
void draw_frame_note(Image& canvas, TextFace& face, const NoteCell& cell, std::string_view note, Rgba colour);

}  // namespace commands::image
