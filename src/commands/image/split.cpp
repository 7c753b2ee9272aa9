/*
 * Cuts one picture into a grid of cells and returns each cell as a PNG, either inline as a data
 * URL or stored on disk as a path. Both entry points turn zero rows or columns into 1, decode the
 * input to pixels, get the geometry from split_grid_cells, then copy and encode the cells one at a
 * time in row order. The geometry is settled in a fixed order: a divider that fits, the pixels
 * left beside the dividers, the cell lengths, and last the offsets, which are summed from those
 * lengths. The first failing step ends the call with an error, so a partial list is never
 * returned.
 */
#include "commands/image/split.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/elapsed.h"
#include "commands/image/source.h"
#include "core/base64.h"
#include "core/log.h"
#include "core/text.h"

namespace commands::image {
namespace {

constexpr const char* kTooThick = "分割线过粗，无法完成切割";

std::uint32_t at_least_one(std::uint32_t value) {
    return value ? value : 1;
}

// (length - parts) / (parts - 1): the thickest divider that leaves every part one pixel.
std::uint32_t thickest_divider(std::uint32_t length, std::uint32_t parts) {
    // Needs parts of at least 2, because parts - 1 is the divisor. For length 10 and 3 parts it
    // gives (10 - 3) / 2 = 3, which leaves 4 pixels for the three parts.
    return length < parts ? 0 : (length - parts) / (parts - 1);
}

std::uint32_t available(std::uint32_t length, std::uint32_t thickness, std::uint32_t parts) {
    // Parts must be at least 1 here, or parts - 1 would wrap. The product is taken in 64 bits
    // because two large 32-bit values can exceed 32 bits.
    const std::uint64_t dividers = static_cast<std::uint64_t>(thickness) * (parts - 1);
    return dividers > length ? 0 : static_cast<std::uint32_t>(length - dividers);
}

std::vector<std::uint32_t> offsets_of(const std::vector<std::uint32_t>& lengths, std::uint32_t thickness) {
    std::vector<std::uint32_t> offsets;
    offsets.reserve(lengths.size());
    std::uint64_t next = 0;
    for (std::uint32_t length : lengths) {
        offsets.push_back(static_cast<std::uint32_t>(next));
        // Each offset skips the part before it and one divider: lengths 4, 3, 3 with thickness 2
        // start at 0, 6 and 11. The running sum stops at the 32-bit maximum, so the cast above
        // cannot wrap.
        next = std::min<std::uint64_t>(next + length + thickness, std::numeric_limits<std::uint32_t>::max());
    }
    return offsets;
}

}  // namespace

std::vector<Rect> Grid::cells() const {
    std::vector<Rect> cells;
    cells.reserve(row_heights.size() * column_widths.size());
    for (std::size_t r = 0; r < row_heights.size(); ++r) {
        for (std::size_t c = 0; c < column_widths.size(); ++c)
            cells.push_back({column_offsets[c], row_offsets[r], column_widths[c], row_heights[r]});
    }
    return cells;
}

std::vector<std::uint32_t> split_evenly(std::uint32_t total, std::uint32_t parts) {
    const std::uint32_t n = at_least_one(parts);
    const std::uint32_t base = total / n;
    const std::uint32_t extra = total % n;
    std::vector<std::uint32_t> lengths(n, base);
    // The remainder goes out one pixel each from the front: 11 over 3 has base 3 and extra 2,
    // giving 4, 4, 3.
    std::fill_n(lengths.begin(), extra, base + 1);
    return lengths;
}

Result<Grid> split_grid_cells(std::uint32_t width, std::uint32_t height, std::uint32_t rows, std::uint32_t cols,
                              std::uint32_t thickness) {
    Grid grid;
    if (thickness != 0) {
        grid.thickness = thickness;
        // A single column has no divider, so it sets no limit, and thickest_divider would divide
        // by zero. One thickness serves both axes, so the tighter one wins: 100x10 with 2 columns,
        // 3 rows and thickness 20 has limits 98 and 3, and ends at 3.
        if (cols >= 2)
            grid.thickness = std::min(grid.thickness, thickest_divider(width, cols));
        if (rows >= 2)
            grid.thickness = std::min(grid.thickness, thickest_divider(height, rows));
    }
    const std::uint32_t usable_width = available(width, grid.thickness, cols);
    const std::uint32_t usable_height = available(height, grid.thickness, rows);
    // After the thinning this can only be true when the picture has fewer pixels than parts on an
    // axis. Passing it guarantees that split_evenly yields no zero length below.
    if (usable_width < cols || usable_height < rows)
        return std::unexpected(std::string(kTooThick));
    grid.column_widths = split_evenly(usable_width, cols);
    grid.row_heights = split_evenly(usable_height, rows);
    grid.column_offsets = offsets_of(grid.column_widths, grid.thickness);
    grid.row_offsets = offsets_of(grid.row_heights, grid.thickness);
    return grid;
}

Result<std::vector<std::string>> split_image(const std::string& image_base64, const GridRequest& request) {
    const std::uint32_t rows = at_least_one(request.rows);
    const std::uint32_t cols = at_least_one(request.cols);
    const std::uint32_t thickness = request.line_thickness.value_or(0);
    LOG_INFO(kLogTarget, "Splitting image into {}x{}, line thickness={}", rows, cols, thickness);
    auto bytes = base64_decode(image_base64);
    if (!bytes)
        return std::unexpected("Failed to decode base64: " + bytes.error());
    auto image = decode_image(*bytes);
    if (!image)
        return std::unexpected("Failed to load image: " + image.error());
    // The encoded input is no longer needed once decoded, so its memory is given back before the
    // cells are encoded.
    bytes->clear();
    bytes->shrink_to_fit();
    auto grid = TRY(split_grid_cells(image->width, image->height, rows, cols, thickness));
    std::vector<std::string> urls;
    for (const Rect& cell : grid.cells()) {
        auto png = encode_png(copy_region(*image, cell));
        if (!png)
            return std::unexpected("Failed to encode cropped image: " + png.error());
        urls.push_back("data:image/png;base64," + base64_encode(*png));
    }
    LOG_INFO(kLogTarget, "Split into {} images", urls.size());
    return urls;
}

Result<std::vector<std::string>> split_image_source(const StoreFolders& folders, const std::string& source,
                                                    const GridRequest& request,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings) {
    // settings.clock must be set: it is dereferenced here without a check and also passed on to
    // the store.
    const auto& clock = *settings.clock;
    const auto started = clock.steady_now();
    const std::string_view trimmed = TRY(trimmed_image_source(source));
    const std::uint32_t rows = at_least_one(request.rows);
    const std::uint32_t cols = at_least_one(request.cols);
    const std::uint32_t thickness = request.line_thickness.value_or(0);
    LOG_INFO(kLogTarget, "Splitting source image into {}x{}, line thickness={}", rows, cols, thickness);
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    const auto decode_started = clock.steady_now();
    auto image = decode_image(resolved.bytes);
    if (!image)
        return std::unexpected("Failed to decode source image: " + image.error());
    resolved.bytes.clear();
    resolved.bytes.shrink_to_fit();
    auto grid = TRY(split_grid_cells(image->width, image->height, rows, cols, thickness));
    std::vector<std::string> paths;
    for (const Rect& cell : grid.cells()) {
        auto png = encode_png(copy_region(*image, cell));
        if (!png)
            return std::unexpected("Failed to encode split image: " + png.error());
        // Files are named by content, so identical cells give the same path twice and the list
        // still has one entry per cell. If a later cell fails, the files already stored stay, and
        // a repeated call finds and keeps them. A missing project id is passed as empty text,
        // which skips the store's id check.
        paths.push_back(
            TRY(persist_generated_image(folders, *png, "png", project_root, project_id.value_or(""), clock)));
    }
    LOG_INFO(kLogTarget, "split_image_source done: {} frames, decode={}ms, total={}ms", paths.size(),
             elapsed_ms(started, decode_started), elapsed_ms(clock, started));
    return paths;
}

}  // namespace commands::image
