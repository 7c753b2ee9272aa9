// The argument records of the crop and merge commands. The readers check JSON kinds and integer range
// only; defaults, clamps and meanings belong to the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace commands::image {

// The four crop numbers are optional one by one, so a request may carry some of them and not
// others, and a member left empty stays distinct from a 0 that was sent. Nothing here bounds them
// or relates one to another.
struct CropImageSourcePayload {
    std::string source;
    std::optional<std::string> aspect_ratio;
    std::optional<double> crop_x;
    std::optional<double> crop_y;
    std::optional<double> crop_width;
    std::optional<double> crop_height;
};

// The unnamed tag parameter carries no data; it picks this overload by type, which lets the
// records share one function name. A member added to the struct is not part of the record until it
// gets a field entry with its JSON key here.
constexpr auto json_record(json::For<CropImageSourcePayload>) {
    using P = CropImageSourcePayload;
    return json::record<P>("CropImageSourcePayload", json::field("source", &P::source),
                           json::field("aspectRatio", &P::aspect_ratio), json::field("cropX", &P::crop_x),
                           json::field("cropY", &P::crop_y), json::field("cropWidth", &P::crop_width),
                           json::field("cropHeight", &P::crop_height));
}

struct MergeStoryboardImagesPayload {
    std::vector<std::string> frame_sources;
    // Each count fits 32 bits but a product of two may not: 65536 rows by 65536 cols gives 0 in
    // this type, so code that multiplies them needs 64 bits.
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::uint32_t cell_gap = 0;
    std::uint32_t outer_padding = 0;
    std::uint32_t note_height = 0;
    std::uint32_t font_size = 0;
    std::string background_color;
    std::uint32_t max_dimension = 0;
    std::optional<bool> show_frame_index;
    std::optional<bool> show_frame_note;
    std::optional<std::string> note_placement;
    std::optional<std::string> image_fit;
    std::optional<std::string> frame_index_prefix;
    std::optional<std::string> text_color;
    // The outer optional keeps a request without notes apart from one with an empty list. The
    // length is not compared with frame_sources here.
    std::optional<std::vector<std::string>> frame_notes;
};

constexpr auto json_record(json::For<MergeStoryboardImagesPayload>) {
    using P = MergeStoryboardImagesPayload;
    return json::record<P>(
        "MergeStoryboardImagesPayload", json::field("frameSources", &P::frame_sources), json::field("rows", &P::rows),
        json::field("cols", &P::cols), json::field("cellGap", &P::cell_gap),
        json::field("outerPadding", &P::outer_padding), json::field("noteHeight", &P::note_height),
        json::field("fontSize", &P::font_size), json::field("backgroundColor", &P::background_color),
        json::field("maxDimension", &P::max_dimension), json::field("showFrameIndex", &P::show_frame_index),
        json::field("showFrameNote", &P::show_frame_note), json::field("notePlacement", &P::note_placement),
        json::field("imageFit", &P::image_fit), json::field("frameIndexPrefix", &P::frame_index_prefix),
        json::field("textColor", &P::text_color), json::field("frameNotes", &P::frame_notes));
}

}  // namespace commands::image
