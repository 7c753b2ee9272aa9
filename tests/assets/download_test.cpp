// Media downloads: ranged pieces, resuming, retries, the size limit, extensions, the fallback folder.
#include "commands/assets/download.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "fakes/media/fake_media.h"
#include "support/manual_clock.h"
#include "support/media_heads.h"
#include "support/small_mount.h"

namespace {

using namespace commands::assets;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The alphabet repeats every 26 bytes, which does not divide the 1024-byte piece: byte 0 is 'a'
// but byte 1024 is 'k' (1024 % 26 = 10). A piece that is lost, doubled or put at the wrong offset
// therefore changes the content, where a constant fill could only show a wrong length.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + i % 26);
    return out;
}

// Pieces of 1 KiB and a limit of 64 KiB let a few kilobytes of test data reach every branch. The
// settings keep a pointer to the fixture's own clock, so the clock has to live as long as the
// settings are used.
class MediaDownload : public asset_test::AssetTest {
  protected:
    MediaDownload() {
        settings.piece_bytes = 1024;
        settings.max_media_bytes = 64 * 1024;
        settings.clock = &clock;
    }
    // Counts just the sleeps that last exactly retry_pause. The total grows over the whole test,
    // so a test with several downloads has to compare the values before and after each one.
    int pauses() const {
        auto sleeps = clock.sleeps();
        return static_cast<int>(std::ranges::count(sleeps, settings.retry_pause));
    }

    test_support::ManualClock clock;
    AssetSettings settings;
    fakes::FakeMedia media;
};

// Each case serves one file, downloads it as a video and compares the result, the ranges asked for
// and the number of retry pauses.
TEST_F(MediaDownload, Scenarios) {
    struct Case {
        const char* name;
        fakes::MediaFile file;
        std::vector<std::string> ranges;  // the Range of every request; empty: not checked
        std::string expected;             // "" : the whole file arrives; otherwise the error
        // A pause falls between two tries, so 30 failed tries make 29 pauses: there is none after
        // the last.
        int pauses = 0;
    };
    // 2560 bytes are two and a half pieces, so the third reply brings only 512 bytes and that
    // short piece ends the download. 2048 bytes are exactly two full pieces, which leave the end
    // unknown: a third request from 2048 is needed, and its 416 counts as the end because bytes
    // have already arrived.
    const std::string file = pattern(2560);
    const std::string exact = pattern(2048);
    // A resumed download asks from the first missing byte and again for a full piece: after a cut
    // at 500 the next range is 500-1523, not the rest of the old piece. A whole file sent in
    // answer to a later range replaces what was gathered, or 1024 bytes would stand in the result
    // twice. The 40 KiB file needs at least 40 requests, more than the 30 tries allowed, and
    // succeeds because good pieces use up no try.
    std::vector<Case> cases = {
        {"ranges honoured", {.bytes = file}, {"bytes=0-1023", "bytes=1024-2047", "bytes=2048-3071"}, ""},
        {"exact pieces end with 416", {.bytes = exact}, {"bytes=0-1023", "bytes=1024-2047", "bytes=2048-3071"}, ""},
        {"416 first", {.bytes = file, .statuses = {416}}, {"bytes=0-1023"}, "video 下载结果为空"},
        {"range ignored", {.bytes = file, .honour_range = false}, {"bytes=0-1023"}, ""},
        {"broken mid-piece and resumed",
         {.bytes = file, .cut_after = {500}},
         {"bytes=0-1023", "bytes=500-1523", "bytes=1524-2547", "bytes=2548-3571"},
         "",
         1},
        {"whole file after earlier pieces",
         {.bytes = file, .ranged_replies = 1},
         {"bytes=0-1023", "bytes=1024-2047"},
         ""},
        {"404 on every try",
         {.bytes = file, .statuses = std::deque<int>(30, 404)},
         {},
         "video 下载失败：Download failed with status: 404 Not Found（已尝试 30 轮，收到 0 字节）",
         29},
        {"only failures count", {.bytes = pattern(40 * 1024), .cut_after = {10, 10}}, {}, "", 2},
        {"endless full pieces stop at the limit",
         {.bytes = pattern(100 * 1024)},
         {},
         "video 体积异常（超过 65536 字节），已中止"},
        {"a whole file over the limit",
         {.bytes = pattern(100 * 1024), .honour_range = false},
         {"bytes=0-1023"},
         "video 体积异常（超过 65536 字节），已中止"},
    };
    // The path comes from the position of the case in the vector, so the loop variable must stay a
    // reference. A path for each case also keeps the recorded ranges apart.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fmt::format("/{}.mp4", &c - cases.data());
        const std::string bytes = c.file.bytes;
        media.serve(path, c.file);
        const int pauses_before = pauses();
        auto got = download_media_with_retries(settings, media.url(path), MediaKind::Video);
        if (c.expected.empty()) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), bytes);
        } else {
            // The word "ok" makes an unexpected success show up as a plain mismatch, without
            // asking a successful result for its error.
            EXPECT_EQ(got ? "ok" : got.error(), c.expected);
        }
        if (!c.ranges.empty()) {
            EXPECT_EQ(media.ranges(path), c.ranges);
        }
        EXPECT_EQ(pauses() - pauses_before, c.pauses);
    }
}

// Here the connection itself fails, so no HTTP status appears in the message, yet the tries and
// pauses are the same as for a 404. The transport's own wording in the middle is left unchecked.
TEST_F(MediaDownload, AnAddressThatNeverWorks) {
    auto got = download_media_with_retries(settings, "http://127.0.0.1:1/x.mp3", MediaKind::Audio);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("audio 下载失败：Failed to download audio: ")) << got.error();
    EXPECT_TRUE(got.error().ends_with("（已尝试 30 轮，收到 0 字节）")) << got.error();
    EXPECT_EQ(pauses(), 29);
}

TEST_F(MediaDownload, ExtensionsComeFromTheContentType) {
    add_project("p1", std::nullopt);
    struct Case {
        MediaKind kind;
        std::string content_type;
        std::string extension;
        // The default text carries no container signature, so in those cases the announced type
        // decides, or mp3 and mp4 when none is announced.
        std::string bytes = "media";
    };
    // Bytes that show a container name the file whatever the server announced.
    const Case cases[] = {
        {MediaKind::Audio, "audio/wav", "wav"},
        {MediaKind::Audio, "audio/mpeg; charset=x", "mp3"},
        {MediaKind::Audio, "", "mp3"},
        {MediaKind::Video, "video/webm; codecs=vp9", "webm"},
        {MediaKind::Video, "", "mp4"},
        {MediaKind::Audio, "audio/mpeg", "wav", test_support::kWavHead},
        {MediaKind::Video, "video/mp4", "webm", test_support::kWebmHead},
        {MediaKind::Video, "application/octet-stream", "webm", test_support::kWebmHead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type + " " + c.extension);
        media.serve("/m", {.bytes = c.bytes, .content_type = c.content_type});
        auto ref = c.kind == MediaKind::Audio
                       ? download_audio_from_url(folders, settings, "p1", media.url("/m"))
                       : download_remote_video_to_asset(folders, settings, "p1", media.url("/m"));
        ASSERT_TRUE(ref) << ref.error();
        auto path = resolve_asset_file_ref(folders, *ref).value();
        // "asset:p1/" is nine characters long, so substr(9) leaves the bare file identifier.
        EXPECT_EQ(path, fallback_assets("p1") / (ref->substr(9) + "." + c.extension));
        EXPECT_EQ(test_support::read_file(path), c.bytes);
    }
}

TEST_F(MediaDownload, AVideoTheProjectFolderCannotTakeGoesBesideTheProgram) {
    // The project's "assets" is a folder of /proc, where no file can be created.
    const fs::path root = temp / "root";
    fs::create_directories(root);
    // The link leads to an existing directory, so preparing the folder succeeds and it is the
    // creation of the file that fails. That is the step the fallback has to catch.
    fs::create_directory_symlink("/proc/self", root / "assets");
    add_project("p1", root.string());
    media.serve("/v.mp4", {.bytes = "video bytes", .content_type = "video/mp4"});
    auto ref = download_remote_video_to_asset(folders, settings, "p1", media.url("/v.mp4"));
    ASSERT_TRUE(ref) << ref.error();
    const fs::path stored = folders.executable_dir / "data" / "p1" / "assets" / (ref->substr(9) + ".mp4");
    EXPECT_EQ(test_support::read_file(stored), "video bytes");
    // The reference still names only p1, so resolving has to look beside the program as well.
    EXPECT_EQ(resolve_asset_file_ref(folders, *ref).value(), stored);
}

// A video larger than what the project's disk has free: the cut first write goes, and the reference
// finds the whole copy beside the program; when that disk is full too, the call is refused and neither
// folder keeps a piece of it.
TEST_F(MediaDownload, AVideoLargerThanTheFreeSpaceIsStoredWholeOrRefused) {
    // The fixture's 64 KiB limit would refuse the 1 MiB video before any disk was touched. With 4
    // MiB for both values it also fits in one piece.
    settings.piece_bytes = 4 << 20;
    settings.max_media_bytes = 4 << 20;
    const std::string video = pattern(1 << 20);
    media.serve("/v.mp4", {.bytes = video, .content_type = "video/mp4"});
    const fs::path root = temp / "root";
    test_support::SmallMount project_disk(root, "512K");
    SKIP_WITHOUT_MOUNT(project_disk);
    add_project("p1", root.string());
    const fs::path beside = folders.executable_dir / "data" / "p1" / "assets";

    auto ref = download_remote_video_to_asset(folders, settings, "p1", media.url("/v.mp4"));
    ASSERT_TRUE(ref) << ref.error();
    const auto stored = resolve_asset_file_ref(folders, *ref);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, beside / (ref->substr(9) + ".mp4"));
    EXPECT_EQ(fs::file_size(*stored), video.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two megabytes of text.
    EXPECT_TRUE(test_support::read_file(*stored) == video) << "the stored copy differs from the video";
    EXPECT_EQ(asset_test::names_in(root / "assets"), std::set<std::string>{});

    // The first copy is removed before a second 512K disk takes the place of the fallback folder,
    // so both targets are now half the size of the video.
    fs::remove_all(folders.executable_dir / "data");
    test_support::SmallMount beside_disk(folders.executable_dir / "data", "512K");
    // The first mount worked, so a failure here is a failed test and no reason to skip.
    ASSERT_TRUE(beside_disk.mounted()) << beside_disk.failure();
    auto refused = download_remote_video_to_asset(folders, settings, "p1", media.url("/v.mp4"));
    ASSERT_FALSE(refused);
    // The message names the preferred folder, then the fallback, then the write error. The
    // position of the failed chunk is not compared.
    EXPECT_TRUE(refused.error().starts_with("视频落盘全部失败（首选 \"" + (root / "assets").string() + "\" / 降级 \"" +
                                            beside.string() + "\"）: Failed to write video file: 写入分块 "))
        << refused.error();
    EXPECT_TRUE(refused.error().ends_with("No space left on device (os error 28)")) << refused.error();
    EXPECT_EQ(asset_test::names_in(root / "assets"), std::set<std::string>{});
    EXPECT_EQ(asset_test::names_in(beside), std::set<std::string>{});
}

}  // namespace
