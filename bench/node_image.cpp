// Preparing a node image from a 6000×4000 JPEG: decoding (at the DCT scale the preview allows), resizing
// to the 512-pixel preview and encoding it as PNG, timed apart from the store's paced and synced writes,
// and beside ImageMagick doing the same work (`convert in.jpg -resize 512x512 out.png`, which decodes the
// whole image) and libvips' `vips thumbnail in.jpg out.png 512` (which also decodes the JPEG shrunk).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/codec/resize.h"
#include "commands/image/node_image.h"
#include "platform/process.h"
#include "scale.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

const std::uint32_t kWidth = bench::pick(6000u, 600u);
const std::uint32_t kHeight = bench::pick(4000u, 400u);

template <typename T>
T value_or_throw(Result<T> result) {
    if (!result)
        throw std::runtime_error(result.error());
    return std::move(*result);
}

// A photo-like picture: smooth gradients with fine texture, so the JPEG has a realistic size.
std::vector<std::uint8_t> make_jpeg() {
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            auto* p = &rgb[(std::size_t{y} * kWidth + x) * 3];
            const std::uint32_t noise = (x * 7919u + y * 104729u) % 23u;
            p[0] = static_cast<std::uint8_t>(x * 255 / kWidth + noise);
            p[1] = static_cast<std::uint8_t>(y * 255 / kHeight + noise);
            p[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3f) + noise);
        }
    }
    std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitCompress(), &tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle.get(), rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0)
        throw std::runtime_error("cannot make the benchmark JPEG");
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

struct Fixture {
    test_support::TempDir dir;
    std::vector<std::uint8_t> jpeg = make_jpeg();
    std::filesystem::path jpeg_path = dir / "in.jpg";
    Image decoded;
    Image preview;

    Fixture() {
        test_support::write_file(jpeg_path, std::string(jpeg.begin(), jpeg.end()));
        decoded = value_or_throw(decode_image_for_preview(jpeg, {512, 341}));
        preview = value_or_throw(fast_resize_rgba(decoded, 512, 341));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_Decode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(value_or_throw(decode_image_for_preview(f.jpeg, {512, 341})));
}

// Every pixel, as a decode for anything but a preview does.
void BM_DecodeWhole(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(value_or_throw(decode_image(f.jpeg)));
}

void BM_Resize(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(value_or_throw(fast_resize_rgba(f.decoded, 512, 341)));
}

void BM_EncodePreview(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(value_or_throw(encode_png(f.preview)));
}

// Our side of the comparison: the same three phases in a row.
void BM_DecodeResizeEncode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto image = value_or_throw(decode_image_for_preview(f.jpeg, {512, 341}));
        auto preview = value_or_throw(fast_resize_rgba(image, 512, 341));
        benchmark::DoNotOptimize(value_or_throw(encode_png(preview)));
    }
}

// The same road decoding every pixel first, as it did before the scaled decode: the baseline.
void BM_DecodeWholeResizeEncode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto image = value_or_throw(decode_image(f.jpeg));
        auto preview = value_or_throw(fast_resize_rgba(image, 512, 341));
        benchmark::DoNotOptimize(value_or_throw(encode_png(preview)));
    }
}

void BM_ImageMagickConvert(benchmark::State& state) {
    auto& f = fixture();
    platform::ProcessSpec spec{.program = "convert",
                               .args = {f.jpeg_path.string(), "-resize", "512x512", (f.dir / "out.png").string()}};
    for (auto _ : state) {
        auto result = value_or_throw(platform::run_process(spec));
        if (result.exit_code != 0)
            state.SkipWithError(("convert failed: " + result.stderr_text).c_str());
    }
}

void BM_VipsThumbnail(benchmark::State& state) {
    auto& f = fixture();
    platform::ProcessSpec spec{.program = "vips",
                               .args = {"thumbnail", f.jpeg_path.string(), (f.dir / "out-vips.png").string(), "512"}};
    for (auto _ : state) {
        auto result = platform::run_process(spec);
        if (!result || result->exit_code != 0) {
            state.SkipWithError(("vips failed: " + (result ? result->stderr_text : result.error())).c_str());
            break;
        }
    }
}

// The whole preparation, the store's paced and synced writes of both files included.
void BM_PrepareNodeImageWithStore(benchmark::State& state) {
    auto& f = fixture();
    int round = 0;
    for (auto _ : state) {
        // A new project each round, so both files are written every time.
        const std::string project = "bench-" + std::to_string(round++);
        benchmark::DoNotOptimize(
            value_or_throw(prepare_node_image(StoreFolders{f.dir / "appdata", f.dir / "bin"},
                                              {f.jpeg, "jpg", 512, "binary", f.dir.path().string(), project})));
    }
}

}  // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeResizeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeWholeResizeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareNodeImageWithStore)->Unit(benchmark::kMillisecond)->UseRealTime();
