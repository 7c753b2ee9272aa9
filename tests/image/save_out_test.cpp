// Saving images out: safe names, free names, extensions, folders and the four commands' texts.
#include "commands/image/save_out.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "image_fixtures.h"
#include "support/file_size_limit.h"
#include "support/manual_clock.h"
#include "support/media_heads.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;
using namespace std::string_literals;

// "hello" as a PNG data URL: the bytes are saved as they resolve, never decoded.
constexpr const char* kPngSource = "data:image/png;base64,aGVsbG8=";
// The blanks on both sides check that a source is trimmed before its form is recognised, and
// image/jpeg must come out as .jpg.
constexpr const char* kJpegSource = " data:image/jpeg;base64,aGVsbG8= ";
// 2024-01-01T00:00:00.123Z
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1704067200123));

// Fixture whose folders all lie below one temporary folder. The fixture creates none of them
// itself, so a save that succeeds has made its own target folder.
class SaveOut : public ::testing::Test {
  protected:
    // Declared first because the two members below build their paths from it, and members are
    // initialised in the order of declaration.
    test_support::TempDir temp;
    StoreFolders store{temp / "appdata", temp / "bin"};
    SaveFolders folders{temp / "appdata", temp / "home/Downloads", temp / "home/Desktop", temp / "home"};
    // The clock stands still at kNow, so a name made from the time is known in advance:
    // 1704067200123 in milliseconds.
    test_support::ManualClock clock{kNow};
    // Holds the address of the clock above, so the clock has to be declared before it and live as
    // long.
    ImageCommandSettings settings{.clock = &clock};
};

}  // namespace

TEST(SaveOutNames, SanitizeFileName) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Forbidden and control characters go first, then outer blanks, then outer dots, and blanks
    // are not trimmed a second time. So " .report. " becomes "report", while ". x ." keeps the
    // blanks that its dots had covered. "../x" loses its slash, then the two leading dots. The
    // bytes C2 85 are U+0085, a control character outside ASCII. When nothing is left, the name is
    // "storyboard-image".
    const Case cases[] = {
        {"a:b?c", "abc"},
        {" .report. ", "report"},
        {". x .", " x "},
        {"", "storyboard-image"},
        {" \t\n", "storyboard-image"},
        {"...", "storyboard-image"},
        {"<>|", "storyboard-image"},
        {"../x", "x"},
        {"分镜\x01 一\xc2\x85", "分镜 一"},
        {"a\\b/c\"d*e", "abcde"},
        {"shot.png", "shot.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitize_file_name(c.in), c.out);
    }
}

TEST(SaveOutNames, Extensions) {
    struct Case {
        const char* name;
        const char* extension;
        const char* out;
    };
    // The wanted extension is brought to a standard form first: the leading dot goes, capitals are
    // lowered, jpeg turns into jpg and an empty one into png. The name is then compared without
    // regard to case, so "Shot.PNG" stays as it is. "photo.jpeg" does not end in .jpg and gets a
    // second extension.
    for (const auto& c : {Case{"shot.png", "png", "shot.png"}, Case{"Shot.PNG", "png", "Shot.PNG"},
                          Case{"photo.jpeg", "jpeg", "photo.jpeg.jpg"}, Case{"shot", ".PNG", "shot.png"},
                          Case{"shot", "", "shot.png"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ensure_file_name_extension(c.name, c.extension), c.out);
    }
    // For a path, an extension that is already there wins even if it differs: "/out/a.gif" stays
    // although png is asked for. A closing dot counts as an extension, a leading one does not, so
    // "/out/a." stays and "/out/.hidden" grows. A closing slash is dropped before the extension is
    // added, and "/" has no file name to extend.
    for (const auto& c : {Case{"/out/a", "jpg", "/out/a.jpg"}, Case{"/out/a.gif", "png", "/out/a.gif"},
                          Case{"/out/", "png", "/out.png"}, Case{"/out/a.", "png", "/out/a."},
                          Case{"/out/.hidden", "png", "/out/.hidden.png"}, Case{"/out/..", "png", "/out/...png"},
                          Case{"a", "jpeg", "a.jpg"}, Case{"/", "png", "/"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ensure_path_extension(c.name, c.extension), c.out);
    }
}

TEST(SaveOutNames, FreeNamesAreNumberedAndClaimed) {
    test_support::TempDir temp;
    const auto wanted = temp / "shot.png";
    // A claim creates the file at once. That is why asking for the same name again, with nothing
    // written in between, yields shot-1.png and then shot-2.png.
    EXPECT_EQ(claim_unique_file_path(wanted).value(), wanted);
    EXPECT_TRUE(std::filesystem::is_regular_file(wanted));
    EXPECT_EQ(claim_unique_file_path(wanted).value(), temp / "shot-1.png");
    EXPECT_EQ(claim_unique_file_path(wanted).value(), temp / "shot-2.png");
    std::filesystem::remove(temp / "shot-1.png");
    EXPECT_EQ(claim_unique_file_path(wanted).value(), temp / "shot-1.png");  // a gap is filled first
    std::filesystem::create_directory(temp / "shot-3.png");                  // a folder is a taken name
    // Taken by now are shot.png, shot-1.png, shot-2.png and the folder shot-3.png, which leaves 4
    // as the lowest free number.
    EXPECT_EQ(claim_unique_file_path(wanted).value(), temp / "shot-4.png");

    const auto full = temp / "full" / "x.jpg";
    std::filesystem::create_directory(temp / "full");
    test_support::write_file(full, "mine");
    // Fills x-1.jpg to x-9999.jpg, so that together with x.jpg all 10000 candidate names are gone
    // and the search has to give up with an error.
    for (int n = 1; n <= 9999; ++n)
        test_support::write_file(temp / "full" / ("x-" + std::to_string(n) + ".jpg"), "");
    EXPECT_EQ(claim_unique_file_path(full).error(),
              "no free file name: \"" + full.string() + "\" and its 9999 numbered names are all taken");
    // Running out of names must not fall back to overwriting the wanted file.
    EXPECT_EQ(test_support::read_file(full), "mine");
    // A claim does not create the parent folder; that is left to the caller.
    EXPECT_TRUE(claim_unique_file_path(temp / "missing" / "x.png").error().starts_with("No such file or directory"));
}

// The two optional arguments are the category, which becomes a folder below debug, and the file
// name. Left out, they give "grid" and "debug-" with the time in milliseconds.
TEST_F(SaveOut, DebugFolderNamesAndCategories) {
    const auto debug = temp / "appdata" / "debug";
    EXPECT_EQ(
        save_image_source_to_app_debug_dir(folders, store, kPngSource, std::nullopt, std::nullopt, settings).value(),
        (debug / "grid" / "debug-1704067200123.png").string());
    // The save creates the application data folder open to its owner alone. The mask keeps the
    // nine read, write and execute bits and drops the others, such as set-group-ID, which a parent
    // folder may hand down.
    EXPECT_EQ((std::filesystem::status(temp / "appdata").permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);
    EXPECT_EQ(test_support::read_file(debug / "grid" / "debug-1704067200123.png"), "hello");
    // The clock has not moved, so the second save wants the same name and gets the suffix -1.
    EXPECT_EQ(
        save_image_source_to_app_debug_dir(folders, store, kPngSource, std::nullopt, std::nullopt, settings).value(),
        (debug / "grid" / "debug-1704067200123-1.png").string());
    // The category is cleaned like a file name, so "../x" cannot climb out of the debug folder.
    // The name gets its extension added without a look at the one it has, hence shot.png.png.
    EXPECT_EQ(save_image_source_to_app_debug_dir(folders, store, kPngSource, "../x", "shot.png", settings).value(),
              (debug / "x" / "shot.png.png").string());
    // " .. " is cleaned away to nothing and becomes the fallback "storyboard-image" as a category.
    // As a file name that same fallback counts as no name, so the time is used instead.
    EXPECT_EQ(
        save_image_source_to_app_debug_dir(folders, store, kPngSource, " .. ", "storyboard-image", settings).value(),
        (debug / "storyboard-image" / "debug-1704067200123.png").string());

    // An empty source creates nothing; a file where the debug folder goes fails before the source is read.
    std::filesystem::remove_all(temp / "appdata");
    EXPECT_EQ(save_image_source_to_app_debug_dir(folders, store, " ", std::nullopt, std::nullopt, settings).error(),
              "Image source is empty");
    EXPECT_FALSE(std::filesystem::exists(temp / "appdata"));
    std::filesystem::create_directories(temp / "appdata");
    test_support::write_file(temp / "appdata" / "debug", "");
    // "not a source" would fail with another text if it were read, so this error shows that the
    // folder is made first.
    EXPECT_EQ(save_image_source_to_app_debug_dir(folders, store, "not a source", std::nullopt, std::nullopt, settings)
                  .error(),
              "Failed to create app debug dir: Not a directory (os error 20)");
}

TEST_F(SaveOut, DirectoryAndDownloads) {
    const std::string dir = (temp / "out" / "new").string();
    // The folder text is trimmed and both missing levels are created. The default name here starts
    // with "storyboard-", not "debug-".
    EXPECT_EQ(save_image_source_to_directory(store, kJpegSource, "  " + dir + "  ", std::nullopt, settings).value(),
              dir + "/storyboard-1704067200123.jpg");
    // A closing slash in the folder is not doubled in the answer. As in the debug folder, the
    // extension is added even to a name that has it.
    EXPECT_EQ(save_image_source_to_directory(store, kPngSource, dir + "/", "shot.png", settings).value(),
              dir + "/shot.png.png");
    EXPECT_EQ(save_image_source_to_directory(store, kPngSource, " ", std::nullopt, settings).error(),
              "Target directory is empty");
    // With both arguments blank the source is reported, which fixes the order of the two checks.
    EXPECT_EQ(save_image_source_to_directory(store, "\n", " ", std::nullopt, settings).error(),
              "Image source is empty");
    test_support::write_file(temp / "plain", "");
    // A plain file stands where a parent folder is needed, so creating the target fails with
    // ENOTDIR, 20 on Linux.
    EXPECT_EQ(save_image_source_to_directory(store, kPngSource, (temp / "plain" / "x").string(), std::nullopt, settings)
                  .error(),
              "Failed to create target dir: Not a directory (os error 20)");

    const auto downloads = temp / "home" / "Downloads";
    // Unlike the two commands above, the downloads command keeps a matching extension, whatever
    // its case.
    EXPECT_EQ(save_image_source_to_downloads(folders, store, kPngSource, "Shot.PNG", settings).value(),
              (downloads / "Shot.PNG").string());
    // The number goes before the extension and the capitals of the name survive.
    EXPECT_EQ(save_image_source_to_downloads(folders, store, kPngSource, "Shot.PNG", settings).value(),
              (downloads / "Shot-1.PNG").string());
    EXPECT_EQ(save_image_source_to_downloads(folders, store, kJpegSource, "photo.jpeg", settings).value(),
              (downloads / "photo.jpeg.jpg").string());
    // An empty name counts as none and gives the timed one, not the fallback of
    // sanitize_file_name.
    EXPECT_EQ(save_image_source_to_downloads(folders, store, kPngSource, "", settings).value(),
              (downloads / "storyboard-1704067200123.png").string());
    // An empty path means that the system knows no such folder. The search goes from downloads to
    // desktop to home, and fails once all three are empty.
    SaveFolders no_downloads = folders;
    no_downloads.downloads.clear();
    EXPECT_EQ(save_image_source_to_downloads(no_downloads, store, kPngSource, "a", settings).value(),
              (temp / "home" / "Desktop" / "a.png").string());
    no_downloads.desktop.clear();
    EXPECT_EQ(save_image_source_to_downloads(no_downloads, store, kPngSource, "a", settings).value(),
              (temp / "home" / "a.png").string());
    no_downloads.home.clear();
    EXPECT_EQ(save_image_source_to_downloads(no_downloads, store, kPngSource, "a", settings).error(),
              "Failed to resolve user dirs");

    clock.set_system(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
    // The time is read even when a name is given, so a clock five seconds before 1970 makes this
    // save fail although "named" does not need it.
    EXPECT_EQ(save_image_source_to_downloads(folders, store, kPngSource, "named", settings).error(),
              "Failed to resolve current time: the clock lies before 1970-01-01 00:00:00 UTC");
}

// A video or sound goes out under its container's extension, whatever type or name it came with.
TEST_F(SaveOut, MediaKeepTheirContainersExtension) {
    // The declared types are wrong on purpose: WebM bytes are called mp4 and WAV bytes mpeg, so a
    // right extension can come from the content alone.
    const std::string webm = "data:video/mp4;base64," + base64_encode(test_support::kWebmHead);
    const std::string wav = "data:audio/mpeg;base64," + base64_encode(test_support::kWavHead);
    const auto downloads = temp / "home" / "Downloads";
    EXPECT_EQ(save_image_source_to_downloads(folders, store, webm, "雨夜追逐", settings).value(),
              (downloads / "雨夜追逐.webm").string());
    // The extension in the name does not match the container, so .wav is added after it and .mp3
    // stays as part of the name.
    EXPECT_EQ(save_image_source_to_downloads(folders, store, wav, "tone.mp3", settings).value(),
              (downloads / "tone.mp3.wav").string());
    EXPECT_EQ(save_image_source_to_path(store, webm, (temp / "out" / "clip").string(), settings).value(),
              (temp / "out" / "clip.webm").string());
    // Text is no sound, a UTF-16 one (opening with the bytes FF FE) neither.
    const std::string utf16 = "\xFF\xFEs\0a\0v\0e\0d\0 \0n\0o\0t\0e\0s\0"s;
    // FF FE begins with eleven set bits, just like the sync word of an MPEG audio frame, so a
    // loose check would take this text for sound. The s suffix on the literal keeps its zero
    // bytes, where a plain C string would end at the first.
    EXPECT_EQ(save_image_source_to_path(store, "data:text/plain;base64," + base64_encode(utf16),
                                        (temp / "out" / "saved-notes").string(), settings)
                  .value(),
              (temp / "out" / "saved-notes.txt").string());
}

TEST_F(SaveOut, AFailedSaveUnderAFreeNameLeavesNoFile) {
    const auto dir = temp / "cut";
    // 256 KiB of content against a limit of 64 KiB, so the write breaks off after it has begun.
    const std::string source = "data:image/png;base64," + base64_encode(std::string(256 * 1024, 'b'));
    std::filesystem::create_directories(dir);
    // The lambda is called on the spot, so the limit object is gone again before the checks below
    // run.
    auto failed = [&] {
        test_support::FileSizeLimit limit(64 * 1024);
        return save_image_source_to_directory(store, source, dir.string(), "shot.png", settings);
    }();
    ASSERT_FALSE(failed);
    // Neither a cut-off file nor an empty one holding the name may stay, or the next save would
    // have to move on to shot-1.png.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(SaveOut, ToAPathReplacesTheFileAtomically) {
    const auto out = temp / "out";
    // The path is trimmed, the missing folders are made and .png is added, as the name has no
    // extension.
    EXPECT_EQ(save_image_source_to_path(store, kPngSource, " " + (out / "sub" / "a").string() + " ", settings).value(),
              (out / "sub" / "a.png").string());
    EXPECT_EQ(test_support::read_file(out / "sub" / "a.png"), "hello");
    // The user's extension is kept even though the content is declared as PNG.
    EXPECT_EQ(save_image_source_to_path(store, kPngSource, (out / "b.jpg").string(), settings).value(),
              (out / "b.jpg").string());
    // The closing slash does not mean "into this folder": the image lands beside the folder sub,
    // as sub.jpg.
    EXPECT_EQ(save_image_source_to_path(store, kJpegSource, (out / "sub").string() + "/", settings).value(),
              (out / "sub.jpg").string());
    EXPECT_EQ(save_image_source_to_path(store, kPngSource, "  ", settings).error(), "Target path is empty");

    // A write cut short by a file-size limit leaves the file that was there.
    const std::string big(256 * 1024, 'b');
    const std::string source = "data:image/png;base64," + base64_encode(big);
    test_support::write_file(out / "keep.png", "previous");
    auto failed = [&] {
        test_support::FileSizeLimit limit(64 * 1024);
        return save_image_source_to_path(store, source, (out / "keep.png").string(), settings);
    }();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Failed to save image to target path: ")) << failed.error();
    // The old content must survive whole, so the new bytes may not go straight into the existing
    // file.
    EXPECT_EQ(test_support::read_file(out / "keep.png"), "previous");
}
