// The names that downloaded and saved media get, with real audio and video as their bytes: the address,
// the content type, the MIME type or the name the user chose decide it, never the container the bytes
// show, and the bytes are stored as they came.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "commands/assets/files.h"
#include "commands/image/download.h"
#include "core/base64.h"
#include "support/gst_media.h"
#include "support/loopback_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::kGstSound;
using test_support::kGstVideo;
using test_support::Reply;

class MediaNaming : public asset_test::AssetTest {
  protected:
    void SetUp() override {
        open();
        add_project("p1", std::nullopt);
    }

    // The written file of one row, or the command's error text.
    enum class Command { DownloadToPath, DownloadToLocal, SaveAudio, SaveVideo };
    Result<fs::path> run(Command command, const std::string& body, const std::string& address, const std::string& type,
                         const std::string& target) {
        if (command == Command::SaveAudio || command == Command::SaveVideo) {
            const auto save =
                command == Command::SaveAudio ? commands::assets::save_asset_audio : commands::assets::save_asset_video;
            auto ref = TRY(save(folders, "p1", base64_encode(body), "ignored.mp4", type));
            return commands::assets::resolve_asset_file_ref(folders, ref);
        }
        const std::string path = address.substr(0, address.find_first_of("?#"));
        server.on("GET", path, Reply::text(200, body, type));
        if (command == Command::DownloadToPath)
            return fs::path(TRY(commands::image::download_asset_to_path(folders, server.url(address),
                                                                        (temp / "out" / target).string())));
        const fs::path root = temp / "proj";
        return root / TRY(commands::image::download_asset_to_local(folders, server.url(address), root.string(), "p1"));
    }

    test_support::LoopbackServer server;
};

TEST_F(MediaNaming, NamesComeFromTheAddressTypeOrTargetNotTheBytes) {
    if (!test_support::have_gstreamer())
        GTEST_SKIP() << test_support::kNeedsGstreamer;
    std::map<std::string, std::string> media;
    for (const auto& [name, pipeline] : std::map<std::string, std::string>{
             {"WebM", kGstVideo + "vp8enc ! webmmux"},
             {"MP4", kGstVideo + "x264enc ! mp4mux"},
             {"MPEG-TS", kGstVideo + "x264enc ! mpegtsmux"},
             {"MP3", kGstSound + "lamemp3enc"},
             {"WAV", kGstSound + "wavenc"},
             {"AIFF", kGstSound + "aiffmux"},
             {"Opus in OGG", kGstSound + "opusenc ! oggmux"},
         }) {
        auto made = test_support::gst_media(pipeline, temp.path());
        ASSERT_TRUE(made) << made.error();
        media[name] = std::move(*made);
    }
    media["nothing"] = "";

    using enum Command;
    struct Case {
        Command command;
        const char* media;
        const char* address;  // downloads only
        const char* type;     // the content type a server announces, or the MIME type a save is given
        const char* target;   // download_asset_to_path only
        const char* named;    // the written file's name (to a path), or its extension
    };
    const Case cases[] = {
        // To a path: the address's extension, else the content type's, else the target as it is.
        {DownloadToPath, "WebM", "/x/clip.mp4", "video/mp4", "clip", "clip"},
        {DownloadToPath, "WebM", "/task/output", "video/webm", "task-clip.mp4", "task-clip.mp4"},
        {DownloadToPath, "WAV", "/x/photo.jpg", "image/jpeg", "photo.JPEG", "photo.JPEG"},
        {DownloadToPath, "MP3", "/x/pic.PNG?x=1#top", "audio/mpeg", "pic", "pic.png"},
        {DownloadToPath, "MP4", "/x/pic", "Image/JPEG; q=1", "pic.webp", "pic.jpg"},
        // Into a project: the address's ending names it, as the table maps it.
        {DownloadToLocal, "WebM", "/v/clip.webm", "video/webm", "", "mp4"},
        {DownloadToLocal, "WAV", "/a/tone.wav", "audio/wav", "", "mp3"},
        // Saved: the MIME tables, whatever the bytes are, nothing refused.
        {SaveAudio, "nothing", "", "audio/wav", "", "wav"},
        {SaveAudio, "Opus in OGG", "", "audio/ogg; codecs=opus", "", "bin"},
        {SaveAudio, "AIFF", "", "audio/aiff", "", "bin"},
        {SaveAudio, "WAV", "", "audio/mpeg", "", "mp3"},
        {SaveVideo, "MPEG-TS", "", "video/mp2t", "", "mp4"},
        {SaveVideo, "WebM", "", "video/mp4", "", "mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.media, c.address, c.type));
        const std::string& body = media.at(c.media);
        auto written = run(c.command, body, c.address, c.type, c.target);
        if (!written) {
            ADD_FAILURE() << written.error();
            continue;
        }
        if (c.command == DownloadToPath)
            EXPECT_EQ(*written, temp / "out" / c.named);
        else
            EXPECT_EQ(written->extension(), std::string(".") + c.named);
        EXPECT_EQ(test_support::read_file(*written), body);
    }
}

}  // namespace
