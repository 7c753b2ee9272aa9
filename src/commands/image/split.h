// Storyboard grids: one image holding rows × cols frames separated by divider lines, cut into its
// frames. Dividers belong to no frame; pixels left over by an uneven division go one each to the first
// columns and rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/image/codec/region.h"
#include "commands/image/commands.h"
#include "core/result.h"

namespace commands::image {

// `parts` lengths (one when parts is 0) adding up to `total`, the first ones one longer.
std::vector<std::uint32_t> split_evenly(std::uint32_t total, std::uint32_t parts);

struct Grid {
    std::uint32_t thickness = 0;
    std::vector<std::uint32_t> column_widths;
    std::vector<std::uint32_t> row_heights;
    std::vector<std::uint32_t> column_offsets;
    std::vector<std::uint32_t> row_offsets;

    // Every cell, row by row.
    std::vector<Rect> cells() const;
};

// Rows and cols at least 1. A divider the image cannot hold is thinned until every frame is at least
// one pixel; an image narrower than cols or lower than rows fails with "分割线过粗，无法完成切割".
Result<Grid> split_grid_cells(std::uint32_t width, std::uint32_t height, std::uint32_t rows, std::uint32_t cols,
                              std::uint32_t thickness);

struct GridRequest {
    std::uint32_t rows = 0;  // 0 counts as 1
    std::uint32_t cols = 0;
    std::optional<std::uint32_t> line_thickness;
};

// Every frame of the Base64 image as a PNG data URL.
Result<std::vector<std::string>> split_image(const std::string& image_base64, const GridRequest& grid);

// Every frame of the image source stored as a PNG in the project's images folder; the stored paths.
Result<std::vector<std::string>> split_image_source(const StoreFolders& folders, const std::string& source,
                                                    const GridRequest& grid,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings = {});

}  // namespace commands::image
