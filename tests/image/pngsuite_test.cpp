// PngSuite: every file whose name does not start with "x" decodes; the "x" files are damaged and must be
// refused with an error.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/image/codec/decode.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

// Sorts each .png in the suite folder by the first letter of its name. An "x" file must fail to
// decode; another must decode and then agree in width and height with what probe_dimensions
// reports for the same bytes. Without the folder the test is skipped.
TEST(PngSuite, GoodFilesDecodeAndDamagedOnesAreRefused) {
    const std::filesystem::path suite = test_support::testdata_dir() / "pngsuite";
    if (!std::filesystem::is_directory(suite))
        GTEST_SKIP() << "PngSuite not found at " << suite;
    int good = 0, damaged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite)) {
        if (entry.path().extension() != ".png")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto text = test_support::read_file(entry.path());
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        auto image = commands::image::decode_image(bytes);
        if (name.starts_with("x")) {
            EXPECT_FALSE(image) << "a damaged file was accepted";
            ++damaged;
        } else {
            // ASSERT ends the test here, since the checks below read fields of the decoded image.
            ASSERT_TRUE(image) << image.error();
            auto size = commands::image::probe_dimensions(bytes);
            ASSERT_TRUE(size) << size.error();
            EXPECT_EQ(size->width, image->width);
            EXPECT_EQ(size->height, image->height);
            ++good;
        }
    }
    // The loop checks nothing in an empty folder, so these floors make a gutted suite fail.
    EXPECT_GT(good, 100);
    EXPECT_GT(damaged, 5);
}
