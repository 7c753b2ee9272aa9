// The asset library's task commands through the real road, and one whole run of build/tarnis-headless
// against build/fake-media.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "asset_fixture.h"
#include "commands/assets/file_ref.h"
#include "commands/assets/settings.h"
#include "commands/project_state/database.h"
#include "core/base64.h"
#include "fakes/media/fake_media.h"
#include "support/fake_program.h"
#include "support/headless_app.h"
#include "support/headless_runner.h"
#include "support/small_mount.h"

namespace {

namespace fs = std::filesystem;
using commands::assets::AssetSettings;

// Runs the commands inside this process, with FakeMedia in place of the voice studio. invoke()
// hands back JSON text, so an error or a plain text reply arrives with its quotes.
class AssetTaskCommands : public ::testing::Test {
  protected:
    // The data folder variable is set before the app is built and its folders are read, so paths
    // taken from XDG_DATA_HOME lie in this test's temporary directory.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        folders = commands::project_state::store_folders(app->handle());
        ASSERT_TRUE(commands::project_state::open_projects_db(folders));
        auto settings = std::make_shared<AssetSettings>();
        settings->voice_studio_url = media.base_url();
        // The settings replace the voice studio address with the fake server's, which has to
        // happen before a test invokes a tone command.
        ASSERT_TRUE(app->handle().manage(settings));
    }

    // Members are destroyed in reverse order: the app goes first, then the media server it fetches
    // from, and the temporary folder last.
    test_support::TempDir temp;
    fakes::FakeMedia media;
    std::unique_ptr<test_support::HeadlessApp> app;
    commands::project_state::StoreFolders folders;
};

// Permission depends on the calling window and origin together with the command. The same
// arguments are sent twice, and what changes between the calls is the caller.
TEST_F(AssetTaskCommands, VoiceToneOnlyFromTheVoiceStudioWindow) {
    media.serve("/media/take.wav", {.bytes = "RIFFaudio"});
    const fw::Json args = {{"projectId", "p1"},
                           {"mediaPath", "/media/take.wav"},
                           {"characterName", "Alice"},
                           {"instruct", ""},
                           {"duration", nullptr}};
    // Without a window and an origin the call comes from the default caller, which has no grant
    // for this command. The arguments are complete, so the refusal cannot come from them.
    auto refused = app->invoke("voice_send_tone_to_asset", args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"("Command voice_send_tone_to_asset not allowed by ACL")");

    // The origin passed here only earns the permission. The bytes come from the address in the
    // settings, which is why the fake server can sit on another port.
    auto reply = app->invoke("voice_send_tone_to_asset", args, "voice", fw::Origin::Remote("http://127.0.0.1:8765/"));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, R"("已送入音色「Alice」")");
    // The caller is allowed this time, so the call gets as far as reading its arguments. Several
    // keys are absent and the error names mediaPath.
    auto missing = app->invoke("voice_send_tone_to_asset", {{"projectId", "p1"}}, "voice",
                               fw::Origin::Remote("http://127.0.0.1:8765/"));
    EXPECT_EQ(missing.json,
              R"("invalid args `mediaPath` for command `voice_send_tone_to_asset`: command voice_send_tone_to_asset )"
              R"(missing required key mediaPath")");
}

TEST_F(AssetTaskCommands, DownloadsReplyWithReferences) {
    // The address has no extension, so the ".wav" expected below has to come from the announced
    // content type.
    media.serve("/a", {.bytes = "sound", .content_type = "audio/wav"});
    auto reply = app->invoke("download_audio_from_url", {{"projectId", "p1"}, {"audioUrl", media.url("/a")}});
    ASSERT_TRUE(reply.ok) << reply.json;
    // The reply is a quoted JSON string. Parsing it strips the quotes before the reference is
    // resolved to a path.
    auto path = commands::assets::resolve_asset_file_ref(folders, fw::Json::parse(reply.json).get<std::string>());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->extension(), ".wav");
}

// The same kind of download across real processes: the headless program is one, the media server
// another, and the result is checked on disk.
TEST(AssetHeadlessRun, VideoFromTheFakeMediaProgram) {
    test_support::FakeProgram fake("media");
    const std::string url = fake.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    test_support::HeadlessRunner runner;
    auto result = runner.run({
        test_support::invoke("list_project_summaries"),
        test_support::invoke("download_remote_video_to_asset", {{"projectId", "p1"}, {"videoUrl", url + "/video.mp4"}}),
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    // Replies come back in the order of the commands, so replies[1] belongs to the download and
    // replies[0] to the listing before it.
    ASSERT_EQ(replies.size(), 2u) << result.stderr_text;
    ASSERT_TRUE(replies[1]["ok"].get<bool>()) << replies[1].dump();
    const std::string ref = replies[1]["value"];
    // "asset:p1/" is 9 characters long, so substr(9) leaves the bare file name, to which the
    // extension is added. A longer project id would need another offset.
    const fs::path file = runner.app_data_dir() / "assets" / "p1" / (ref.substr(9) + ".mp4");
    EXPECT_EQ(fs::file_size(file), 5u * 1024 * 1024);
}

// A nearly full disk under the data folder (2,500 KB free): the 5 MiB video is answered with a reference
// to a whole copy beside the program, and no cut piece stays in the project's assets folder; a saved video
// larger than the free space is refused and leaves nothing.
TEST(AssetHeadlessRun, ANearlyFullDiskNeverHoldsACutVideo) {
    test_support::FakeProgram fake("media");
    const std::string url = fake.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    test_support::HeadlessRunner runner;
    // The mount covers the runner's data folder, so it is declared after the runner. It is then
    // destroyed first, while that folder still exists.
    test_support::SmallMount disk(runner.data_home(), "4M");
    SKIP_WITHOUT_MOUNT(disk);
    // The copy beside the program goes into the build folder's "data": a project of this run's own.
    const std::string project = "full-disk-" + std::to_string(::getpid());
    // A destructor does the cleaning because a failing ASSERT returns from the test early. The
    // folder lies outside the temporary data folder, so nothing else here removes it.
    struct Tidy {
        fs::path folder;
        ~Tidy() { fs::remove_all(folder); }
    } tidy{fs::canonical(test_support::HeadlessRunner::program()).parent_path() / "data" / project};

    // This run happens while the small disk still has room, so the program's first start with this
    // data folder does not meet a full disk.
    ASSERT_EQ(runner.run({test_support::invoke("list_project_summaries")}).exit_code, 0);
    // 2500 * 1024 is 2,560,000 bytes. Both the 5,242,880-byte download and the 3,000,000-byte save
    // are larger, so neither fits.
    disk.fill_leaving(2500 * 1024);
    const fs::path assets = runner.app_data_dir() / "assets" / project;
    auto stored = runner.run({
        test_support::invoke("download_remote_video_to_asset",
                             {{"projectId", project}, {"videoUrl", url + "/video.mp4"}}),
        test_support::invoke("save_asset_video", {{"projectId", project},
                                                  {"base64", base64_encode(std::string(3'000'000, 'v'))},
                                                  {"fileName", "take.mp4"},
                                                  {"mimeType", "video/mp4"}}),
    });
    // A command that fails is reported in its own reply. The program still exits with 0, even
    // though the second command is expected to fail.
    ASSERT_EQ(stored.exit_code, 0) << stored.stderr_text;
    auto replies = stored.replies();
    ASSERT_EQ(replies.size(), 2u) << stored.stderr_text;
    ASSERT_TRUE(replies[0]["ok"].get<bool>()) << replies[0].dump();
    EXPECT_EQ(replies[1]["error"], "Failed to write video file: No space left on device (os error 28)")
        << replies[1].dump();
    // Checked after both commands, so it covers a leftover of the download as well as one of the
    // refused save.
    EXPECT_EQ(asset_test::names_in(assets), std::set<std::string>{});

    // A new process looks the reference up, so the copy must be findable without anything the
    // storing process held in memory.
    auto found = runner.run({test_support::invoke("get_video_file_url", {{"fileRef", replies[0]["value"]}})});
    ASSERT_EQ(found.replies().size(), 1u) << found.stderr_text;
    const std::string address = found.replies()[0]["value"];
    ASSERT_TRUE(address.starts_with("file://")) << address;
    const fs::path file = address.substr(7);
    EXPECT_EQ(file.parent_path(), tidy.folder / "assets");
    EXPECT_EQ(fs::file_size(file), 5u * 1024 * 1024);
}

// tarnis-headless given the sidecar ports of an end-to-end run: the sidecars' pages are granted at those
// ports, no longer at the product's, and the voice studio's tones are fetched from its port.
TEST(AssetHeadlessRun, SidecarPagesAtThePortsTheRunGives) {
    test_support::FakeProgram voice_studio("media");
    const std::string voice_origin = voice_studio.url();
    ASSERT_TRUE(voice_origin.starts_with("http://127.0.0.1:")) << voice_origin;
    test_support::HeadlessRunner runner;
    // The port is what follows the last colon of the address. The first colon belongs to the
    // scheme, so searching from the front would cut in the wrong place.
    runner.set_env("TARNIS_E2E_VOICE_PORT", voice_origin.substr(voice_origin.rfind(':') + 1));
    runner.set_env("TARNIS_E2E_DIRECTOR_PORT", "41318");
    // Adds the calling window and origin to a command line, the two values that the permission
    // check of the run depends on.
    auto from = [](std::string cmd, nlohmann::json args, std::string window, std::string origin) {
        auto line = test_support::invoke(std::move(cmd), std::move(args));
        line["window"] = std::move(window);
        line["origin"] = std::move(origin);
        return line;
    };
    const nlohmann::json tone = {{"projectId", "p1"},
                                 {"mediaPath", "/media/take.wav"},
                                 {"characterName", "Alice"},
                                 {"instruct", ""},
                                 {"duration", nullptr}};
    // Each sidecar command is sent twice from the same window, first from the port given to this
    // run and then from the usual one. Only the origin differs within a pair.
    auto result = runner.run({
        test_support::invoke("list_project_summaries"),
        from("voice_send_tone_to_asset", tone, "voice", voice_origin),
        from("voice_send_tone_to_asset", tone, "voice", "http://127.0.0.1:8765"),
        from("save_director_screenshot", nlohmann::json::object(), "director", "http://127.0.0.1:41318"),
        from("save_director_screenshot", nlohmann::json::object(), "director", "http://127.0.0.1:4318"),
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    ASSERT_EQ(replies.size(), 5u) << result.stderr_text;
    EXPECT_EQ(replies[1]["value"], "已送入音色「Alice」") << replies[1].dump();
    const std::string refused = " not allowed by ACL";
    EXPECT_EQ(replies[2]["error"], "Command voice_send_tone_to_asset" + refused);
    // The screenshot call has no arguments, so it is expected to fail even from the granted port.
    // What matters is that the error is not the permission refusal, which shows that the call got
    // past that check.
    EXPECT_EQ(replies[3]["ok"], false);
    EXPECT_EQ(replies[3]["error"].get<std::string>().find(refused), std::string::npos) << replies[3].dump();
    EXPECT_EQ(replies[4]["error"], "Command save_director_screenshot" + refused);
}

}  // namespace
