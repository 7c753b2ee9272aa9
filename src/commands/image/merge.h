// Storyboard sheets: frames laid out in a grid of equal cells on a coloured background, fitted by
// cover or contain, with optional index labels and notes, scaled to a size limit and stored as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/image/commands.h"
#include "commands/image/payloads.h"
#include "commands/image/text_overlay.h"
#include "core/json/record.h"

namespace commands::image {

struct MergedStoryboard {
    std::string image_path;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::uint32_t gap = 0;
    std::uint32_t padding = 0;
    std::uint32_t note_height = 0;
    std::uint32_t font_size = 0;
    bool text_overlay_applied = false;
};

constexpr auto json_record(json::For<MergedStoryboard>) {
    using M = MergedStoryboard;
    return json::record<M>("MergedStoryboard", json::field("imagePath", &M::image_path),
                           json::field("canvasWidth", &M::canvas_width), json::field("canvasHeight", &M::canvas_height),
                           json::field("cellWidth", &M::cell_width), json::field("cellHeight", &M::cell_height),
                           json::field("gap", &M::gap), json::field("padding", &M::padding),
                           json::field("noteHeight", &M::note_height), json::field("fontSize", &M::font_size),
                           json::field("textOverlayApplied", &M::text_overlay_applied));
}

inline std::string to_json_text(const MergedStoryboard& merged) {
    return json::to_compact(merged);
}

// The sheet's scaled measures.
struct SheetGeometry {
    double scale = 1;
    std::uint32_t cell_width = 0, cell_height = 0, gap = 0, padding = 0, note_height = 0, font_size = 0;
    std::uint32_t canvas_width = 0, canvas_height = 0;
};

// From the first frame's size (each side at least 1) and the payload's options.
SheetGeometry sheet_geometry(const MergeStoryboardImagesPayload& payload, std::uint32_t frame_width,
                             std::uint32_t frame_height);

struct MergeSettings {
    ImageCommandSettings command;
    OverlayFontCell* fonts = &process_overlay_font_cell();
};

Result<MergedStoryboard> merge_storyboard_images(const StoreFolders& folders,
                                                 const MergeStoryboardImagesPayload& payload,
                                                 const std::optional<std::string>& project_root,
                                                 const std::optional<std::string>& project_id,
                                                 const MergeSettings& settings = {});

}  // namespace commands::image
