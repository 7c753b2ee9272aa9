// A storyboard sheet's layout carried inside its own PNG file: an iTXt chunk keyed
// "StoryboardMetadata" right after the header, holding the record as compact JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/image/codec/image.h"
#include "commands/image/commands.h"
#include "core/json/record.h"

namespace commands::image {

struct StoryboardImageMetadata {
    std::uint32_t grid_rows = 0;
    std::uint32_t grid_cols = 0;
    std::vector<std::string> frame_notes;

    friend bool operator==(const StoryboardImageMetadata&, const StoryboardImageMetadata&) = default;
};

constexpr auto json_record(json::For<StoryboardImageMetadata>) {
    using M = StoryboardImageMetadata;
    return json::record<M>("StoryboardImageMetadata", json::field("gridRows", &M::grid_rows),
                           json::field("gridCols", &M::grid_cols), json::field("frameNotes", &M::frame_notes));
}

inline constexpr std::string_view kStoryboardMetadataKeyword = "StoryboardMetadata";
// Inflated text beyond this is refused while it inflates: a few kilobytes of compressed data could
// otherwise expand to gigabytes.
inline constexpr std::size_t kMaxMetadataTextBytes = 8 * 1024 * 1024;

// {"gridRows":2,"gridCols":3,"frameNotes":[]}
std::string serialize_storyboard_metadata(const StoryboardImageMetadata& metadata);
inline std::string to_json_text(const StoryboardImageMetadata& metadata) {
    return serialize_storyboard_metadata(metadata);
}

// The image as an 8-bit RGBA PNG holding only IHDR, the metadata chunk, IDAT and IEND.
Result<std::vector<std::uint8_t>> embed_storyboard_metadata(const Image& image,
                                                            const StoryboardImageMetadata& metadata);

// The record of the first "StoryboardMetadata" chunk before the image data, tEXt before iTXt before
// zTXt; nothing when there is none.
Result<std::optional<StoryboardImageMetadata>> read_storyboard_metadata(std::span<const std::uint8_t> png);

Result<std::optional<StoryboardImageMetadata>> read_storyboard_image_metadata(
    const StoreFolders& folders, const std::string& source, const ImageCommandSettings& settings = {});

// Stores the source re-encoded with the record; the stored path.
Result<std::string> embed_storyboard_image_metadata(const StoreFolders& folders, const std::string& source,
                                                    const StoryboardImageMetadata& metadata,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings = {});

}  // namespace commands::image
