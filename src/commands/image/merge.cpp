/*
 * Builds one PNG sheet from a list of picture sources. merge_storyboard_images first refuses a
 * grid that is too large even at the smallest cell size, then loads the sources and takes the
 * first one that loads as the measure for all cells. sheet_geometry turns that size and the
 * payload's options into scaled whole-pixel measures, which are checked again before the canvas is
 * allocated. Each cell is then painted in a fixed order: placeholder, fitted frame, separators,
 * text. A source that fails to load or resize leaves its placeholder showing, so one bad frame
 * does not lose the sheet.
 */
#include "commands/image/merge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/image/codec/convert.h"
#include "commands/image/codec/limits.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/codec/resize.h"
#include "commands/image/elapsed.h"
#include "commands/image/source.h"
#include "core/log.h"
#include "core/text.h"

namespace commands::image {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Used both by the check before loading and by sheet_geometry. The two must agree, or the early
// check would no longer be a lower bound for the real sheet.
constexpr std::uint32_t kMinCellSide = 8;
constexpr Rgba kPlaceholder{0, 0, 0, 90};
constexpr Rgba kSeparator{255, 255, 255, 56};

// Sticks at the 32-bit maximum instead of wrapping, so a position far outside the canvas stays
// outside and is clipped rather than landing on a wrong cell.
std::uint32_t saturate(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min(value, kU32Max));
}

// Rounds to the nearest pixel but never goes below the floor: 1920 at scale 0.5 gives 960, while
// 10 at 0.5 with a floor of 8 gives 8, not 5.
std::uint32_t scaled(std::uint32_t value, double scale, std::uint32_t floor) {
    const double rounded = std::max(std::round(value * scale), static_cast<double>(floor));
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, static_cast<double>(kU32Max)));
}

// Rows and cols have no upper bound and every cell is at least 8 × 8 pixels, so the grid alone can ask
// for a sheet no machine holds: refused before any frame is fetched or any pixel allocated.
Status check_sheet_size(std::uint64_t width, std::uint64_t height, std::uint64_t rows, std::uint64_t cols) {
    // Four bytes for each RGBA pixel.
    if (!checked_buffer_size(width, height, 4))
        return std::unexpected(
            fmt::format("Storyboard sheet of {} x {} cells is too large: its pixels would need more than {} bytes",
                        rows, cols, kDecodeMemoryLimit));
    return {};
}

// The frame at the size its fit asks for, as 8-bit RGBA.
Result<Image> fitted_frame(const Image& frame, std::uint32_t cell_width, std::uint32_t cell_height, bool contain) {
    // Contain takes the smaller of the two ratios, so the whole frame fits; cover takes the
    // larger, so the cell is filled. A 1600 x 900 frame in a 400 x 400 cell has ratios 0.25 and
    // 0.444: contain gives 400 x 225, cover gives 711 x 400, and composite_frame cuts off the
    // overflow. Sides of 0 count as 1 to keep the divisions defined.
    const double fw = std::max<std::uint32_t>(frame.width, 1);
    const double fh = std::max<std::uint32_t>(frame.height, 1);
    const double sx = cell_width / fw;
    const double sy = cell_height / fh;
    double s = contain ? std::min(sx, sy) : std::max(sx, sy);
    if (std::isnan(s))
        s = sx;
    auto side = [](double value) {
        return static_cast<std::uint32_t>(std::clamp(std::round(value), 1.0, static_cast<double>(kU32Max)));
    };
    const std::uint32_t tw = side(fw * s);
    const std::uint32_t th = side(fh * s);
    // A frame already at its target size is only converted to RGBA, without resampling.
    if (tw == frame.width && th == frame.height)
        return to_rgba8(frame);
    auto resized = fast_resize_rgba(frame, tw, th);
    if (resized)
        return resized;
    // The second resizer runs only when the first fails, and its error is the one the caller gets.
    return resize_to_fit_rgba(frame, tw, th);
}

// Writes the colour as it is, alpha included, instead of blending it with what is there. The far
// edges are summed in 64 bits and clipped to the canvas, so a rectangle that starts beyond the
// canvas paints nothing.
void fill_replace(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                  Rgba colour) {
    const std::uint32_t right = std::min(saturate(std::uint64_t(x) + width), canvas.width);
    const std::uint32_t bottom = std::min(saturate(std::uint64_t(y) + height), canvas.height);
    for (std::uint32_t row = y; row < bottom; ++row) {
        for (std::uint32_t column = x; column < right; ++column)
            set_pixel(canvas, column, row, colour);
    }
}

// The cell's tile (the placeholder with the frame centred on it, overflow cut off) composited onto the
// canvas, pixel by pixel, without building the tile.
void composite_frame(Image& canvas, const Image& fitted, std::uint32_t x, std::uint32_t y, std::uint32_t cell_width,
                     std::uint32_t cell_height) {
    // Signed, because a covering frame is larger than its cell. With a cell width of 400 and a
    // fitted width of 711 the offset is -155, so the cell's first column shows frame column 155.
    // With a height of 400 and a fitted height of 225 it is 87, which leaves 87 placeholder rows
    // above the frame and 88 below.
    const std::int64_t offset_x = (static_cast<std::int64_t>(cell_width) - fitted.width) / 2;
    const std::int64_t offset_y = (static_cast<std::int64_t>(cell_height) - fitted.height) / 2;
    const std::uint32_t right = std::min(saturate(std::uint64_t(x) + cell_width), canvas.width);
    const std::uint32_t bottom = std::min(saturate(std::uint64_t(y) + cell_height), canvas.height);
    for (std::uint32_t cy = y; cy < bottom; ++cy) {
        const std::int64_t fy = static_cast<std::int64_t>(cy - y) - offset_y;
        for (std::uint32_t cx = x; cx < right; ++cx) {
            const std::int64_t fx = static_cast<std::int64_t>(cx - x) - offset_x;
            Rgba tile = kPlaceholder;
            if (fx >= 0 && fy >= 0 && fx < fitted.width && fy < fitted.height)
                tile =
                    blend_over(pixel_at(fitted, static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy)), tile);
            set_pixel(canvas, cx, cy, blend_over(tile, pixel_at(canvas, cx, cy)));
        }
    }
}

void draw_separators(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t cell_width,
                     std::uint32_t cell_height, bool last_column, bool last_row) {
    // The line takes the last pixel column inside the cell, not the gap: a cell at x = 20 that is
    // 100 wide gets it at column 119. Cells on the right and bottom edges of the grid have no
    // neighbour there and get no line.
    if (!last_column) {
        const std::uint32_t column = saturate(std::uint64_t(x) + cell_width - 1);
        if (column < canvas.width && y < canvas.height)
            fill_replace(canvas, column, y, 1, cell_height, kSeparator);
    }
    if (!last_row) {
        const std::uint32_t row = saturate(std::uint64_t(y) + cell_height - 1);
        if (row < canvas.height && x < canvas.width)
            fill_replace(canvas, x, row, cell_width, 1, kSeparator);
    }
}

}  // namespace

// Adds up the sheet at full size, derives one scale from its longer side and applies it to each
// measure. For 2 rows and 3 columns of 1920 x 1080 with gap 10, padding 20, no note and a limit of
// 4096, the sheet is 5820 x 2210 and the scale about 0.704. Cells become 1351 x 760, the gap 7 and
// the padding 14, so the canvas is 4095 x 1555.
SheetGeometry sheet_geometry(const MergeStoryboardImagesPayload& payload, std::uint32_t frame_width,
                             std::uint32_t frame_height) {
    const std::uint64_t rows = std::max<std::uint32_t>(payload.rows, 1);
    const std::uint64_t cols = std::max<std::uint32_t>(payload.cols, 1);
    const std::uint32_t gap = std::min<std::uint32_t>(payload.cell_gap, 240);
    const std::uint32_t pad = std::min<std::uint32_t>(payload.outer_padding, 360);
    const std::uint32_t note = std::min<std::uint32_t>(payload.note_height, 360);
    const std::uint32_t font = std::clamp<std::uint32_t>(payload.font_size, 10, 240);
    const std::uint32_t max_dim = std::clamp<std::uint32_t>(payload.max_dimension, 1024, 8192);
    const double w0 = frame_width, h0 = frame_height;
    // In doubles: a huge grid cannot overflow them, and the scale is a double anyway.
    const double sheet_width = 2.0 * pad + cols * w0 + (cols - 1.0) * gap;
    const double sheet_height = 2.0 * pad + rows * (h0 + note) + (rows - 1.0) * gap;
    SheetGeometry g;
    // Capped at 1, so a small sheet is not enlarged; the 1.0 in the list keeps the divisor above
    // zero.
    g.scale = std::min(max_dim / std::max({sheet_width, sheet_height, 1.0}), 1.0);
    g.cell_width = scaled(frame_width, g.scale, kMinCellSide);
    g.cell_height = scaled(frame_height, g.scale, kMinCellSide);
    g.gap = scaled(gap, g.scale, 0);
    g.padding = scaled(pad, g.scale, 0);
    g.note_height = scaled(note, g.scale, 0);
    g.font_size = scaled(font, g.scale, 9);
    // The note strip is reserved under each row of cells whatever the note placement is.
    const std::uint64_t pitch = std::uint64_t(g.cell_height) + g.note_height;
    auto side = [](std::uint64_t padding, std::uint64_t count, std::uint64_t length, std::uint64_t gap_length) {
        const double total = 2.0 * padding + double(count) * length + double(count - 1) * gap_length;
        return static_cast<std::uint32_t>(std::clamp(total, 1.0, static_cast<double>(kU32Max)));
    };
    // Summed again from the rounded measures, so that the cells placed with them fit the canvas
    // exactly. The result can pass the size limit when the minimum cell side applies: 1000 columns
    // need at least 8000 pixels.
    g.canvas_width = side(g.padding, cols, g.cell_width, g.gap);
    g.canvas_height = side(g.padding, rows, pitch, g.gap);
    return g;
}

Result<MergedStoryboard> merge_storyboard_images(const StoreFolders& folders,
                                                 const MergeStoryboardImagesPayload& payload,
                                                 const std::optional<std::string>& project_root,
                                                 const std::optional<std::string>& project_id,
                                                 const MergeSettings& settings) {
    const auto& clock = *settings.command.clock;
    const auto started = clock.steady_now();
    const std::uint64_t rows = std::max<std::uint32_t>(payload.rows, 1);
    const std::uint64_t cols = std::max<std::uint32_t>(payload.cols, 1);
    // Tests the smallest sheet this grid could give, without gaps or padding, because the real
    // cell size is known only after a frame has loaded.
    TRY(check_sheet_size(cols * kMinCellSide, rows * kMinCellSide, rows, cols));
    const std::uint32_t cell_count = saturate(rows * cols);

    // Slots past the sources are empty in any case, so the table ends with them.
    std::vector<std::optional<Image>> frames(std::min<std::size_t>(cell_count, payload.frame_sources.size()));
    // Set by the first frame that loads, which need not be in the first slot. A blank or failed
    // source keeps its slot empty, so later frames stay in their own cells.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first_size;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string_view source = text::trim(payload.frame_sources[i]);
        if (source.empty())
            continue;
        auto frame = load_image_source(folders, source, settings.command.remote);
        if (!frame)
            continue;
        if (!first_size)
            first_size = {std::max<std::uint32_t>(frame->width, 1), std::max<std::uint32_t>(frame->height, 1)};
        frames[i] = std::move(*frame);
    }
    const auto loaded = clock.steady_now();
    if (!first_size)
        return std::unexpected(std::string("没有可导出的图片"));

    const SheetGeometry g = sheet_geometry(payload, first_size->first, first_size->second);
    // The real size, with gaps, padding and notes, can be far above the minimum tested earlier, so
    // it is tested before the canvas is allocated.
    TRY(check_sheet_size(g.canvas_width, g.canvas_height, rows, cols));

    // Case does not matter, and a value other than "contain" means cover.
    const bool contain = text::ascii_lower(payload.image_fit.value_or("cover")) == "contain";
    const bool bottom_notes =
        text::ascii_lower(payload.note_placement.value_or("overlay")) == "bottom" && g.note_height > 0;
    // A blank prefix falls back to "S"; another one is used untrimmed, with its spaces.
    const std::string prefix = payload.frame_index_prefix && !text::trim(*payload.frame_index_prefix).empty()
                                   ? *payload.frame_index_prefix
                                   : std::string("S");
    const bool show_index = payload.show_frame_index.value_or(false);
    const bool show_note = payload.show_frame_note.value_or(false);
    const Rgba text_colour = parse_hex_color(payload.text_color.value_or("#f8fafc"));
    std::optional<TextFace> face;
    bool text_applied = true;
    // The font is opened only when text is wanted. Without a usable face the sheet is still made,
    // but without labels or notes, and the result reports that the overlay was not applied. When
    // no text was asked for, the flag stays true.
    if (show_index || show_note) {
        face = TextFace::open(settings.fonts->get(), g.font_size);
        text_applied = face.has_value();
    }

    Image canvas;
    canvas.width = g.canvas_width;
    canvas.height = g.canvas_height;
    canvas.layout = PixelLayout::Rgba8;
    // Widening the first factor makes the whole product a size_t calculation instead of a 32-bit
    // one that could wrap.
    canvas.pixels.resize(static_cast<std::size_t>(canvas.width) * canvas.height * 4);
    const Rgba background = parse_hex_color(payload.background_color);
    for (std::size_t p = 0; p < canvas.pixels.size(); p += 4) {
        canvas.pixels[p] = background.r;
        canvas.pixels[p + 1] = background.g;
        canvas.pixels[p + 2] = background.b;
        canvas.pixels[p + 3] = background.a;
    }

    const std::uint64_t row_pitch = std::uint64_t(g.cell_height) + g.note_height;
    for (std::uint32_t i = 0; i < cell_count; ++i) {
        const std::uint64_t row = i / cols;
        const std::uint64_t column = i % cols;
        // Cells run left to right, then down. In the 2 x 3 example of sheet_geometry, cell 4 is
        // row 1, column 1, so x = 14 + 1351 + 7 = 1372 and y = 14 + 760 + 7 = 781.
        const std::uint32_t x = saturate(g.padding + column * (std::uint64_t(g.cell_width) + g.gap));
        const std::uint32_t y = saturate(g.padding + row * (row_pitch + g.gap));
        fill_replace(canvas, x, y, g.cell_width, g.cell_height, kPlaceholder);
        if (i < frames.size() && frames[i]) {
            auto fitted = fitted_frame(*frames[i], g.cell_width, g.cell_height, contain);
            // The source frame is released as soon as it is fitted, so the loaded frames are not
            // all held until the sheet is finished.
            frames[i].reset();
            if (fitted)
                composite_frame(canvas, *fitted, x, y, g.cell_width, g.cell_height);
        }
        // Drawn after the frame, which would otherwise cover the lines, and before the text, which
        // lies on top of them.
        draw_separators(canvas, x, y, g.cell_width, g.cell_height, column + 1 == cols, row + 1 == rows);
        if (!face)
            continue;
        // Labels count cells from 1, empty ones included, so cell 4 reads "S5" with the default
        // prefix.
        if (show_index)
            draw_frame_index_label(canvas, *face, x, y, prefix + std::to_string(i + 1ull), text_colour);
        // Notes are matched by cell, not by loaded frame: an empty cell can still carry one, and a
        // list shorter than the grid leaves the remaining cells without.
        if (show_note && payload.frame_notes && i < payload.frame_notes->size()) {
            const std::string_view note = text::trim((*payload.frame_notes)[i]);
            if (!note.empty())
                draw_frame_note(canvas, *face, {x, y, g.cell_width, g.cell_height, g.note_height, bottom_notes}, note,
                                text_colour);
        }
    }

    auto png = encode_png(canvas);
    if (!png)
        return std::unexpected("Failed to encode merged storyboard image: " + png.error());
    canvas.pixels = {};
    MergedStoryboard merged;
    merged.image_path =
        TRY(persist_generated_image(folders, *png, "png", project_root, project_id.value_or(""), clock));
    merged.canvas_width = g.canvas_width;
    merged.canvas_height = g.canvas_height;
    merged.cell_width = g.cell_width;
    merged.cell_height = g.cell_height;
    merged.gap = g.gap;
    merged.padding = g.padding;
    merged.note_height = g.note_height;
    merged.font_size = g.font_size;
    merged.text_overlay_applied = text_applied;
    LOG_INFO(kLogTarget, "merge_storyboard_images done: {} cells, load={}ms, total={}ms, text_overlay_applied={}",
             cell_count, elapsed_ms(started, loaded), elapsed_ms(clock, started), text_applied);
    return merged;
}

}  // namespace commands::image
