// Storyboard grids. Splitting a 4096×4096 PNG into a 3×3 grid of nine PNGs: decoding, cutting and
// encoding timed apart from the store's paced and synced writes, beside ImageMagick cutting the same
// nine frames (`convert in.png -crop 3x3@ +repage out_%d.png`, which also decodes the whole image).
// Merging nine 1024×576 frames into a labelled sheet with notes, the store included.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/merge.h"
#include "commands/image/split.h"
#include "core/base64.h"
#include "platform/process.h"
#include "scale.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

const std::uint32_t kSide = bench::pick(4096u, 384u);

template <typename T>
T value_or_throw(Result<T> result) {
    if (!result)
        throw std::runtime_error(result.error());
    return std::move(*result);
}

// A picture with smooth areas and fine texture, so the PNG compresses like a real storyboard.
Image make_picture(std::uint32_t width, std::uint32_t height) {
    Image image{width, height, PixelLayout::Rgb8, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &image.pixels[(std::size_t{y} * width + x) * 3];
            const std::uint32_t noise = (x * 7919u + y * 104729u) % 11u;
            p[0] = static_cast<std::uint8_t>(x * 255 / width + noise);
            p[1] = static_cast<std::uint8_t>(y * 255 / height + noise);
            p[2] = static_cast<std::uint8_t>(((x / 64) ^ (y / 64)) * 16 + noise);
        }
    }
    return image;
}

struct Fixture {
    test_support::TempDir dir;
    std::vector<std::uint8_t> png = value_or_throw(encode_png(make_picture(kSide, kSide)));
    std::filesystem::path png_path = dir / "grid.png";
    Image decoded;
    std::vector<Rect> cells;
    std::string frame_url =
        "data:image/png;base64," +
        base64_encode(value_or_throw(encode_png(make_picture(bench::pick(1024u, 128u), bench::pick(576u, 72u)))));

    Fixture() {
        test_support::write_file(png_path, std::string(png.begin(), png.end()));
        decoded = value_or_throw(decode_image(png));
        cells = value_or_throw(split_grid_cells(kSide, kSide, 3, 3, 0)).cells();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_SplitDecode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(value_or_throw(decode_image(f.png)));
}

void BM_SplitCut(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (const Rect& cell : f.cells)
            benchmark::DoNotOptimize(copy_region(f.decoded, cell));
    }
}

void BM_SplitEncode(benchmark::State& state) {
    auto& f = fixture();
    std::vector<Image> frames;
    for (const Rect& cell : f.cells)
        frames.push_back(copy_region(f.decoded, cell));
    for (auto _ : state) {
        for (const Image& frame : frames)
            benchmark::DoNotOptimize(value_or_throw(encode_png(frame)));
    }
}

// Our side of the comparison: the three phases in a row, as split_image_source runs them.
void BM_SplitDecodeCutEncode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto image = value_or_throw(decode_image(f.png));
        for (const Rect& cell : f.cells)
            benchmark::DoNotOptimize(value_or_throw(encode_png(copy_region(image, cell))));
    }
}

void BM_SplitImageMagick(benchmark::State& state) {
    auto& f = fixture();
    platform::ProcessSpec spec{
        .program = "convert",
        .args = {f.png_path.string(), "-crop", "3x3@", "+repage", (f.dir / "out_%d.png").string()}};
    for (auto _ : state) {
        auto result = value_or_throw(platform::run_process(spec));
        if (result.exit_code != 0)
            state.SkipWithError(("convert failed: " + result.stderr_text).c_str());
    }
}

void BM_MergeNineFramesWithText(benchmark::State& state) {
    auto& f = fixture();
    MergeStoryboardImagesPayload payload;
    payload.frame_sources.assign(9, f.frame_url);
    payload.rows = 3;
    payload.cols = 3;
    payload.cell_gap = 12;
    payload.outer_padding = 24;
    payload.note_height = 48;
    payload.font_size = 28;
    payload.background_color = "#0f1115";
    payload.max_dimension = bench::pick(4096, 512);
    payload.show_frame_index = true;
    payload.show_frame_note = true;
    payload.frame_notes = std::vector<std::string>(9, "远景：海边的灯塔在夜色中亮起 wide shot");
    int round = 0;
    for (auto _ : state) {
        // A new project each round, so the sheet is written every time.
        const std::string project = "bench-" + std::to_string(round++);
        auto merged = value_or_throw(merge_storyboard_images(StoreFolders{f.dir / "appdata", f.dir / "bin"}, payload,
                                                             f.dir.path().string(), project));
        if (!merged.text_overlay_applied)
            state.SkipWithError("no overlay font installed");
    }
}

}  // namespace

BENCHMARK(BM_SplitDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitDecodeCutEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeNineFramesWithText)->Unit(benchmark::kMillisecond)->UseRealTime();
