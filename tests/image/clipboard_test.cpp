// The clipboard through the fake helper: the argument vector, the PNG bytes, returning while the
// helper's clipboard owner lingers, and the failure texts.
#include "commands/image/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/image/codec/decode.h"
#include "image_fixtures.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

// Puts the fake first on PATH as "xclip" and "wl-copy" for the test's life.
class Clipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(temp / "bin");
        for (const char* name : {"xclip", "wl-copy"})
            std::filesystem::create_symlink(test_support::build_dir() / "fake-xclip", temp / "bin" / name);
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((temp / "bin").string() + ":" + saved_path).c_str(), 1);
        ::setenv("FAKE_XCLIP_RECORD", record.c_str(), 1);
        ::setenv("FAKE_XCLIP_LINGER_MS", "8000", 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("FAKE_XCLIP_RECORD");
        ::unsetenv("FAKE_XCLIP_LINGER_MS");
        ::unsetenv("FAKE_XCLIP_EXIT");
    }

    std::string recorded_args() const { return test_support::read_file(record); }
    image_test::Bytes recorded_png() const {
        const std::string bytes = test_support::read_file(record.string() + ".stdin");
        return {bytes.begin(), bytes.end()};
    }

    test_support::TempDir temp;
    std::filesystem::path record = temp / "record";
    std::string saved_path;
    StoreFolders store{temp / "appdata", temp / "bin"};
};

}  // namespace

TEST_F(Clipboard, XclipGetsAFixedArgumentListAndThePictureAsPng) {
    const auto jpeg = image_test::jpeg_of(6, 4);
    test_support::write_file(temp / "photo.png", std::string(jpeg.begin(), jpeg.end()));  // JPEG under a PNG name
    ASSERT_TRUE(copy_image_source_to_clipboard(store, "  " + (temp / "photo.png").string() + " ", {.x_display = ":0"}));
    // The helper's clipboard owner lingers holding the outputs; the command does not wait for it: the owner
    // is still there when the command has returned.
    EXPECT_FALSE(std::filesystem::exists(record.string() + ".gone"));
    EXPECT_EQ(recorded_args(), "xclip\n-selection\nclipboard\n-t\nimage/png\n");
    const Image sent = decode_image(recorded_png()).value();
    EXPECT_EQ(sent.layout, PixelLayout::Rgba8);
    EXPECT_EQ(sent.width, 6u);
    for (std::size_t i = 3; i < sent.pixels.size(); i += 4)
        ASSERT_EQ(sent.pixels[i], 255);
}

TEST_F(Clipboard, WaylandWinsAndAlphaIsKept) {
    const auto png = image_test::fixture("rgba8.png");
    const Image source = decode_image(png).value();
    test_support::write_file(temp / "a.png", std::string(png.begin(), png.end()));
    ASSERT_TRUE(copy_image_source_to_clipboard(store, (temp / "a.png").string(),
                                               {.wayland_display = "wayland-0", .x_display = ":0"}));
    EXPECT_EQ(recorded_args(), "wl-copy\n--type\nimage/png\n");
    EXPECT_EQ(decode_image(recorded_png())->pixels, source.pixels);
}

TEST_F(Clipboard, FailureTexts) {
    const auto png = image_test::fixture("rgba8.png");
    test_support::write_file(temp / "a.png", std::string(png.begin(), png.end()));
    test_support::write_file(temp / "junk.png", "junk");
    const std::string a = (temp / "a.png").string();
    EXPECT_EQ(copy_image_source_to_clipboard(store, " \n", {.x_display = ":0"}).error(), "Image source is empty");
    EXPECT_EQ(copy_image_source_to_clipboard(store, (temp / "junk.png").string(), {.x_display = ":0"}).error(),
              "Failed to decode image source: The image format could not be determined");
    EXPECT_EQ(copy_image_source_to_clipboard(store, a, {}).error(),
              "Failed to write image into clipboard: no display to hold the clipboard (neither WAYLAND_DISPLAY nor "
              "DISPLAY is set)");
    ::setenv("FAKE_XCLIP_EXIT", "1", 1);
    EXPECT_EQ(copy_image_source_to_clipboard(store, a, {.x_display = ":0"}).error(),
              "Failed to write image into clipboard: xclip exited with status 1: Error: Can't open display: (null)");
    ::unsetenv("FAKE_XCLIP_EXIT");
    std::filesystem::remove(temp / "bin" / "xclip");
    ::setenv("PATH", (temp / "bin").c_str(), 1);
    auto missing = copy_image_source_to_clipboard(store, a, {.x_display = ":0"});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to write image into clipboard: cannot start xclip"))
        << missing.error();
}
