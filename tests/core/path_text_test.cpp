// Finding the path on disk behind a listed path whose names were shown with replacement characters.
#include "core/path_text.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A shown path has lost the bytes that are not UTF-8, so the real name can be found again by
// comparing with what is on disk. The files are therefore written first, under raw GBK names, and
// the shown forms are derived from them.
TEST(UnusablePathBehind, FindsTheNamesAListingShowedWithReplacementCharacters) {
    test_support::TempDir dir;
    // The digit 1 is written as \x31 because a plain 1 after \xDA would be read as another hex
    // digit of that escape.
    const std::string gbk_episode = "\xB5\xDA\x31\xBC\xAF";  // 第1集 in GBK
    const std::string gbk_file = "\xCE\xC4.md";              // 文.md in GBK
    test_support::write_file(dir / "outputs" / gbk_episode / gbk_file, "x");
    test_support::write_file(dir / "outputs" / "ep01" / gbk_file, "x");
    test_support::write_file(dir / "outputs" / "ep01" / "\uFFFD.md", "a UTF-8 name with the character itself");
    const auto shown = [&](const fs::path& path) { return text::path_text(path); };

    struct Case {
        const char* what;
        std::string shown;
        // Empty both when the given path needs no search and when the search finds nothing. The
        // name \xCE\xC5\xC6.md is never written, so its row covers the second.
        std::optional<fs::path> behind;
    };
    const Case cases[] = {
        {"a file so named", shown(dir / "outputs" / "ep01" / gbk_file), dir / "outputs" / "ep01" / gbk_file},
        {"a file in a folder so named", shown(dir / "outputs" / gbk_episode / gbk_file),
         dir / "outputs" / gbk_episode / gbk_file},
        {"the folder itself", shown(dir / "outputs" / gbk_episode), dir / "outputs" / gbk_episode},
        {"a UTF-8 name holding U+FFFD is usable", (dir / "outputs" / "ep01" / "\uFFFD.md").string(), std::nullopt},
        {"nothing behind the shown name", shown(dir / "outputs" / "ep01" / "\xCE\xC5\xC6.md"), std::nullopt},
        {"a missing name without replacement characters", (dir / "outputs" / "gone.md").string(), std::nullopt},
        {"a usable path", (dir / "outputs" / "ep01").string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text::unusable_path_behind(c.shown), c.behind);
    }
}

}  // namespace
