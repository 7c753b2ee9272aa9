// Listing the stored files of the projects kept under the application data folder.
#include "commands/assets/listing.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include "asset_fixture.h"

namespace {

using namespace commands::assets;
namespace fs = std::filesystem;

// Nothing is set up here, so each test starts without an application data folder and creates what
// it needs.
class AssetListing : public asset_test::AssetTest {};

// Only the last suffix counts, it must follow a dot, and its case matters: "a.b.png" is an image,
// "png" and "x.PNG" are not. The types bmp, mkv and m4a are listed as "other", although the MIME
// tables can give stored files these extensions.
TEST(AssetFileType, BySuffix) {
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"a.png", "image"},   {"a.jpg", "image"}, {"a.jpeg", "image"}, {"a.webp", "image"}, {"a.gif", "image"},
        {"a.b.png", "image"}, {"a.mp4", "video"}, {"a.webm", "video"}, {"a.mov", "video"},  {"a.wav", "audio"},
        {"a.mp3", "audio"},   {"x.PNG", "other"}, {"x.bmp", "other"},  {"a.mkv", "other"},  {"a.m4a", "other"},
        {"a.bin", "other"},   {"png", "other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_file_type(c.name), c.type) << c.name;
}

// A missing folder means no files yet and is not created by looking. Having no application data
// path at all is an error instead.
TEST_F(AssetListing, NoAssetsFolderIsAnEmptyList) {
    EXPECT_EQ(list_all_asset_files(folders).value(), std::vector<AssetFileEntry>{});
    EXPECT_FALSE(fs::exists(folders.app_data));
    EXPECT_EQ(cleanup_unused_asset_files(folders).value(), 0);
    EXPECT_EQ(list_all_asset_files({}).error(), "Failed to resolve app data dir: no application data folder is known");
}

// Of everything created here only two files may be listed. Following either link would list
// a.b.png again under a second name.
TEST_F(AssetListing, OnlyPlainFilesOfProjectFolders) {
    const fs::path root = folders.app_data / "assets";
    test_support::write_file(root / "loose.png", "not in a project folder");
    test_support::write_file(root / "p1" / "a.b.png", "12345");
    test_support::write_file(root / "p1" / "sub" / "inner.png", "in a sub-folder");
    fs::create_symlink(root / "p1" / "a.b.png", root / "p1" / "link.png");
    fs::create_directory_symlink(root / "p1", root / "linked-project");
    // A modification time before 1970 is listed as negative seconds.
    test_support::write_file(root / "p1" / "old.PNG", "");
    // The second value is the modification time, -90 s plus half a second, which is -89.5. It has
    // to be listed as -90: rounded down, not towards zero.
    const timeval old_times[2] = {{-90, 0}, {-90, 500000}};
    ASSERT_EQ(::utimes((root / "p1" / "old.PNG").c_str(), old_times), 0);

    auto entries = list_all_asset_files(folders).value();
    ASSERT_EQ(entries.size(), 2u);
    // Directory order is not fixed, so the entries are sorted before they are compared by
    // position.
    std::ranges::sort(entries, {}, &AssetFileEntry::file_name);
    // The id ends at the first dot of the name, "p1/a", while the type comes from the last suffix.
    EXPECT_EQ(to_json_text(entries[0]),
              fmt::format(R"({{"id":"p1/a","assetId":null,"fileName":"a.b.png","fileType":"image","sizeBytes":5,)"
                          R"("createdAt":{},"isUsed":true}})",
                          entries[0].created_at));
    EXPECT_NEAR(entries[0].created_at, std::time(nullptr), 60);
    EXPECT_EQ(entries[1], (AssetFileEntry{"p1/old", std::nullopt, "old.PNG", "other", 0, -90, true}));
}

// A root that exists but is no directory is reported, unlike a missing one, which gives an empty
// list.
TEST_F(AssetListing, AnUnreadableRootFails) {
    test_support::write_file(folders.app_data / "assets", "a file");
    auto entries = list_all_asset_files(folders);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error(), "Failed to read assets root: Not a directory (os error 20)");
}

}  // namespace
