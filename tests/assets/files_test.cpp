// Stored asset files: extensions from MIME types, saving base64 media, references and their
// resolution, addresses, deleting single files.
#include "commands/assets/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "commands/assets/mime.h"
#include "core/base64.h"
#include "support/file_size_limit.h"

namespace {

using namespace commands::assets;
namespace fs = std::filesystem;
using asset_test::names_in;

// Every type goes through all three functions, which differ for types they do not know: audio
// returns the caller's fallback, image "bin" and video "mp4". Audio and image compare the text
// exactly, so " image/png" with its leading blank gives "bin". Video first trims, lowers the case
// and cuts at the semicolon, so "  video/x-matroska ;x" still gives "mkv".
TEST(AssetMime, ExtensionTables) {
    struct Case {
        std::string mime;
        const char* audio;
        const char* image;
        const char* video;
    };
    const Case cases[] = {
        {"audio/mpeg", "mp3", "bin", "mp4"},
        {"audio/mp3", "mp3", "bin", "mp4"},
        {"audio/x-wav", "wav", "bin", "mp4"},
        {"audio/wave", "wav", "bin", "mp4"},
        {"audio/flac", "flac", "bin", "mp4"},
        {"audio/aac", "aac", "bin", "mp4"},
        {"audio/x-m4a", "m4a", "bin", "mp4"},
        {"audio/mp4", "m4a", "bin", "mp4"},
        {"audio/ogg", "ogg", "bin", "mp4"},
        {"audio/ogg; codecs=opus", "fallback", "bin", "mp4"},  // audio keeps its parameters
        {"AUDIO/MPEG", "fallback", "bin", "mp4"},
        {"image/png", "fallback", "png", "mp4"},
        {"image/jpg", "fallback", "jpg", "mp4"},
        {"image/jpeg", "fallback", "jpg", "mp4"},
        {"image/JPEG", "fallback", "bin", "mp4"},
        {" image/png", "fallback", "bin", "mp4"},
        {"image/webp", "fallback", "webp", "mp4"},
        {"image/gif", "fallback", "gif", "mp4"},
        {"image/bmp", "fallback", "bmp", "mp4"},
        {"VIDEO/QUICKTIME", "fallback", "bin", "mov"},  // video is normalised
        {"video/WebM; codecs=vp9", "fallback", "bin", "webm"},
        {"  video/x-matroska ;x", "fallback", "bin", "mkv"},
        {"video/avi", "fallback", "bin", "avi"},
        {"video/mpeg", "fallback", "bin", "mp4"},
        {"", "fallback", "bin", "mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(audio_extension_for_mime(c.mime, "fallback"), c.audio);
        EXPECT_EQ(image_extension_for_mime(c.mime), c.image);
        EXPECT_EQ(video_extension_for_mime(c.mime), c.video);
    }
}

// The last two parts that are not empty count as project and file: "x/y/p1/abc" gives p1 and abc,
// and the doubled and trailing slashes of "asset:p1//abc/" vanish. Blanks around a part are
// dropped, as is an "asset:" before either of them, even a repeated one. Fewer than two parts are
// refused.
TEST(AssetFileRefs, ParsingTable) {
    struct Case {
        const char* ref;
        const char* project;  // nullptr: refused
        const char* file;
    };
    const Case cases[] = {
        {"asset:p1/abc", "p1", "abc"},       {"p1/abc", "p1", "abc"},           {"asset:asset:p1/abc", "p1", "abc"},
        {"x/y/p1/abc", "p1", "abc"},         {"asset: p1 / abc ", "p1", "abc"}, {"asset:p1//abc/", "p1", "abc"},
        {"asset:p1/asset:abc", "p1", "abc"}, {"p1/ asset: abc", "p1", "abc"},   {"asset:p1", nullptr, nullptr},
        {"asset:p1/", nullptr, nullptr},     {"asset:/abc", nullptr, nullptr},  {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto parsed = parse_asset_file_ref(c.ref);
        // The error repeats the reference exactly as it was given. The loop must go on to the next
        // case here, because the expected project and file are null.
        if (!c.project) {
            EXPECT_EQ(parsed.error(), fmt::format("Invalid file reference format: {}", c.ref));
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->project_id, c.project);
        EXPECT_EQ(parsed->file_id, c.file);
    }
}

// A stored name belongs to an identifier when it is equal to it or continues with a dot. A plain
// prefix test would take "abcd.png" for the file abc, and a lookup or a deletion would then hit
// the wrong file.
TEST(AssetFileRefs, NameMatchesTheWholeIdentifier) {
    EXPECT_TRUE(is_stored_file_name("abc", "abc"));
    EXPECT_TRUE(is_stored_file_name("abc.png", "abc"));
    EXPECT_TRUE(is_stored_file_name("abc.tar.gz", "abc"));
    EXPECT_FALSE(is_stored_file_name("abcd.png", "abc"));
    EXPECT_FALSE(is_stored_file_name("abc-1.png", "abc"));
    EXPECT_FALSE(is_stored_file_name("ab", "abc"));
}

// Project p1 has no root path, so its files go to the folder that fallback_assets("p1") names.
class AssetFiles : public asset_test::AssetTest {
  protected:
    void SetUp() override {
        open();
        add_project("p1", std::nullopt);
    }
};

TEST_F(AssetFiles, SavedMediaAreNamedByUuidAndMime) {
    // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID.
    const auto ref_shape =
        testing::MatchesRegex("asset:p1/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    struct Case {
        // One pointer type serves all three functions, so their signatures have to stay identical.
        decltype(&save_asset_image) save;
        const char* mime;
        const char* extension;
    };
    // The audio type keeps its "; codecs=opus", matches nothing and ends as "bin", while the video
    // type loses its parameter and is recognised. The name "ignored.jpg" passed below has no
    // influence on the extension.
    const Case cases[] = {
        {save_asset_image, "image/png", "png"},
        {save_asset_audio, "audio/ogg; codecs=opus", "bin"},
        {save_asset_video, "video/WebM; codecs=vp9", "webm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mime);
        auto ref = c.save(folders, "p1", base64_encode("media bytes"), "ignored.jpg", c.mime);
        ASSERT_TRUE(ref) << ref.error();
        EXPECT_THAT(*ref, ref_shape);
        auto path = fallback_assets("p1") / (ref->substr(9) + "." + c.extension);
        EXPECT_EQ(test_support::read_file(path), "media bytes");
        EXPECT_EQ(resolve_asset_file_ref(folders, *ref).value(), path);
    }
    // The empty text is an empty file.
    auto empty = save_asset_image(folders, "p1", "", "x", "image/gif").value();
    EXPECT_EQ(fs::file_size(resolve_asset_file_ref(folders, empty).value()), 0u);
}

TEST_F(AssetFiles, BadBase64WritesNothing) {
    // A video's text is decoded in pieces of a megabyte: a fault far past the first piece still leaves no
    // file behind, nor a first megabyte written.
    const std::string large = base64_encode(std::string(3u << 20, 'v'));
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Errors give the character code and its offset: 58 is ':', 10 a line feed, 42 '*'. In "aGl="
    // the 'l' stands for 37, binary 100101, whose last two bits belong to no byte and must be
    // zero; 'k' (36) passes. "AAA*AAAA" replaces the last eight symbols, so its '*' lies at size -
    // 8 + 3 = size - 5. The inserted "AA==" is valid by itself, so the fault is the symbol after
    // it, four past the 2 MiB mark: 'd', code 100, the first symbol of an encoded "vvv".
    const Case cases[] = {
        {"data address", "data:image/png;base64,iVBORw0KGgo=", "Invalid symbol 58, offset 4."},
        {"cut short of its padding", "aGk", "Invalid padding"},
        {"line break", "aGk=\n", "Invalid symbol 10, offset 4."},
        {"unused bits set", "aGl=", "Invalid last symbol 108, offset 2."},
        {"padding in the middle", "aGk=aGk=", "Invalid symbol 97, offset 4."},
        {"cut short in a large text", large.substr(0, large.size() - 1), "Invalid padding"},
        {"bad symbol near the end of a large text", large.substr(0, large.size() - 8) + "AAA*AAAA",
         fmt::format("Invalid symbol 42, offset {}.", large.size() - 5)},
        {"padding in the middle of a large text", large.substr(0, 2u << 20) + "AA==" + large.substr(2u << 20),
         fmt::format("Invalid symbol 100, offset {}.", (2u << 20) + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three functions have to report the same decoding error, whatever type is passed
        // along.
        for (auto save : {save_asset_image, save_asset_video, save_asset_audio}) {
            auto ref = save(folders, "p1", c.text, "x.png", "image/png");
            ASSERT_FALSE(ref);
            EXPECT_EQ(ref.error(), "Failed to decode base64: " + c.error);
        }
    }
    // One look at the end covers every call above, since a file left by any of them would still be
    // there.
    EXPECT_EQ(names_in(fallback_assets("p1")), std::set<std::string>{});
}

TEST_F(AssetFiles, AWriteThatFailsLeavesNothingBehind) {
    // A file-size limit of 1 MiB (the database stays below it): the write stops short, then fails, and the
    // megabyte written goes with the file, so no reference can ever find a cut picture or video.
    const std::string media(1536 * 1024, 'm');
    struct Case {
        decltype(&save_asset_image) save;
        const char* mime;
        const char* error;
    };
    const Case cases[] = {
        {save_asset_image, "image/png", "Failed to write image file: File too large (os error 27)"},
        {save_asset_video, "video/mp4", "Failed to write video file: File too large (os error 27)"},
        {save_asset_audio, "audio/wav", "Failed to write audio file: File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mime);
        // The limit lives only inside the lambda, so it is gone again before the result and the
        // folder are checked.
        auto ref = [&] {
            test_support::FileSizeLimit limit(1024 * 1024);
            return c.save(folders, "p1", base64_encode(media), "x", c.mime);
        }();
        ASSERT_FALSE(ref);
        EXPECT_EQ(ref.error(), c.error);
        EXPECT_EQ(names_in(fallback_assets("p1")), std::set<std::string>{});
    }
}

// The longer name is stored alone first: with only "abcd.png" present, a lookup of abc must fail
// and not settle for the nearest name. After "abc.png" is added, the same identifier finds it,
// also through blanks and extra leading parts.
TEST_F(AssetFiles, ResolvingFindsOnlyTheWholeIdentifier) {
    const fs::path folder = fallback_assets("p1");
    test_support::write_file(folder / "abcd.png", "longer id");
    EXPECT_EQ(resolve_asset_file_ref(folders, "asset:p1/abc").error(), "Asset file not found: asset:p1/abc");
    test_support::write_file(folder / "abc.png", "the file");
    EXPECT_EQ(resolve_asset_file_ref(folders, " asset:p1 / abc").value(), folder / "abc.png");
    EXPECT_EQ(asset_file_url(folders, "x/p1/abc").value(), "file://" + (folder / "abc.png").string());
    // The path is absolute and brings its own slash, which makes the third one after "file:".
    EXPECT_TRUE(asset_file_url(folders, "p1/abc").value().starts_with("file:///"));

    // A reference to a folder never made is not found, and the lookup makes no folder.
    EXPECT_EQ(asset_file_url(folders, "asset:p9/abc").error(), "Asset file not found: asset:p9/abc");
    EXPECT_FALSE(fs::exists(fallback_assets("p9")));
    // As a folder name, ".." would lead out of the assets folder, so it is refused as a project id
    // before any file is looked for.
    auto unsafe = resolve_asset_file_ref(folders, "asset:../abc");
    ASSERT_FALSE(unsafe);
    EXPECT_TRUE(unsafe.error().starts_with("invalid project id \"..\"")) << unsafe.error();
}

// Both projects resolve to root/assets, and a file name holds no project id. A reference made for
// p2 therefore works under p3 too, and deleting the file through one project takes it from the
// other.
TEST_F(AssetFiles, ProjectsWithARootShareOneFolder) {
    add_project("p2", (temp / "root").string());
    add_project("p3", (temp / "root").string());
    auto ref = save_asset_image(folders, "p2", base64_encode("x"), "", "image/png").value();
    auto path = resolve_asset_file_ref(folders, ref).value();
    EXPECT_EQ(path.parent_path(), temp / "root" / "assets");
    // The same file under the other project's name.
    EXPECT_EQ(resolve_asset_file_ref(folders, "asset:p3/" + ref.substr(9)).value(), path);
}

// The cases share one folder and run in order, so each expected set includes the deletions made
// before it.
TEST_F(AssetFiles, DeletingASingleFile) {
    const fs::path folder = fallback_assets("p1");
    for (const char* name : {"abc.png", "abcd.png", "other.wav"})
        test_support::write_file(folder / name, "x");
    struct Case {
        const char* file_id;
        const char* error;  // nullptr: success; a prefix of the error otherwise
        std::set<std::string> left;
    };
    const std::set<std::string> all{"abc.png", "abcd.png", "other.wav"};
    // An id needs exactly one slash. "p1/" has one, so it passes the format check and fails on its
    // empty file part instead. Deleting a file that is not there succeeds, which is why "p1/abc"
    // can appear twice. A full name such as "other.wav" works as well as the bare identifier.
    const Case cases[] = {
        {"p1/abc/def", "Invalid file id format", all},
        {"p1", "Invalid file id format", all},
        {"p1/", "invalid file id \"\"", all},
        {"p1/..", "invalid file id \"..\"", all},
        {"p1/a\\b", "invalid file id ", all},
        {"../p1", "invalid project id \"..\"", all},
        {"p1/zzz", nullptr, all},
        {"p1/ab", nullptr, all},  // a prefix of a name is not the file
        {"p1/abc", nullptr, {"abcd.png", "other.wav"}},
        {"p1/abc", nullptr, {"abcd.png", "other.wav"}},
        {"p1/other.wav", nullptr, {"abcd.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_id);
        auto done = delete_asset_file(folders, c.file_id);
        if (c.error) {
            ASSERT_FALSE(done);
            EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
        } else {
            EXPECT_TRUE(done) << done.error();
        }
        // Checked after refusals too: a rejected id must not have removed anything.
        EXPECT_EQ(names_in(folder), c.left);
    }
    EXPECT_TRUE(fs::exists(database()));
}

}  // namespace
