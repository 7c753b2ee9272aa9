// Downloads whose peer breaks the connection in the middle of the body, every time it is asked: each
// download reports the failure and no file is left where the finished download would go. A body that ends
// normally but short of the announced size is no finished installer either.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "commands/assets/download.h"
#include "commands/image/download.h"
#include "commands/update/download.h"
#include "commands/update/download_state.h"
#include "commands/update/install.h"
#include "core/sha256.h"
#include "support/headless_app.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::Reply;

const std::string kWhole(64 * 1024, 'w');

// Every regular file under the folder, the databases' files and the trace logs aside.
std::set<fs::path> files_under(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".db") == std::string::npos && !name.ends_with(".log"))
            files.insert(entry.path());
    }
    return files;
}

class CutDownloads : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        slot = app->handle().try_state<commands::update::DownloadSlot>();
        ASSERT_TRUE(slot);
        fs::create_directories(folders.app_data);
    }

    test_support::TempDir temp;
    commands::project_state::StoreFolders folders{temp / "appdata", temp / "bin"};
    test_support::ManualClock clock;
    test_support::LoopbackServer server;
    std::unique_ptr<test_support::HeadlessApp> app;
    std::shared_ptr<commands::update::DownloadSlot> slot;
};

}  // namespace

TEST_F(CutDownloads, NoCutBodyIsReportedAsAFinishedFile) {
    Reply head = Reply::empty(200);
    head.declared_length = kWhole.size();
    server.on("HEAD", "/file", head);
    server.on("GET", "/file", Reply::truncated(200, kWhole.substr(0, 1000), kWhole.size()));

    commands::assets::AssetSettings media_settings;
    media_settings.clock = &clock;
    media_settings.max_failed_attempts = 3;
    const commands::image::ImageCommandSettings image_settings{.clock = &clock};
    struct Download {
        const char* name;
        std::function<bool()> run;  // true when it reported success
    };
    const Download downloads[] = {
        {"media (audio asset)",
         [&] {
             return commands::assets::download_audio_from_url(folders, media_settings, "p1", server.url("/file"))
                 .has_value();
         }},
        {"media (video asset)",
         [&] {
             return commands::assets::download_remote_video_to_asset(folders, media_settings, "p1", server.url("/file"))
                 .has_value();
         }},
        {"image to a path",
         [&] {
             return commands::image::download_asset_to_path(folders, server.url("/file"),
                                                            (temp / "out" / "pic.png").string(), image_settings)
                 .has_value();
         }},
        {"update installer",
         [&] {
             return commands::update::download_update(app->handle(), *slot, server.url("/file"), "1.4.2",
                                                      sha256_hex(kWhole), std::nullopt)
                 .has_value();
         }},
    };
    for (const auto& download : downloads) {
        SCOPED_TRACE(download.name);
        const auto before = files_under(temp.path());
        EXPECT_FALSE(download.run());
        for (const auto& file : files_under(temp.path())) {
            // Only the installer's part file may stay: the next download resumes from it.
            if (!before.contains(file)) {
                EXPECT_TRUE(file.filename().string().ends_with(".part")) << "left: " << file;
            }
        }
    }
    const fs::path cache = app->handle().paths().app_data / "update_cache";
    EXPECT_FALSE(fs::exists(cache / "1.4.2-installer.run"));
}

TEST_F(CutDownloads, AnInstallerThatEndedShortIsNeverComplete) {
    // The reply ends normally, but with less than the announced size: no installer, nothing to run, and
    // the part file keeps what came for the next download to resume.
    Reply head = Reply::empty(200);
    head.declared_length = kWhole.size();
    server.on("HEAD", "/file", head);
    server.on("GET", "/file", Reply::text(200, kWhole.substr(0, 1000), "application/octet-stream"));
    auto installer = commands::update::download_update(app->handle(), *slot, server.url("/file"), "1.4.2",
                                                       sha256_hex(kWhole), std::nullopt);
    ASSERT_FALSE(installer);
    EXPECT_TRUE(installer.error().starts_with("download incomplete: 1000 of ")) << installer.error();
    const fs::path cache = app->handle().paths().app_data / "update_cache";
    EXPECT_FALSE(fs::exists(cache / "1.4.2-installer.run"));
    EXPECT_EQ(fs::file_size(cache / "1.4.2-installer.part"), 1000u);
    EXPECT_FALSE(commands::update::install_update(app->handle(), *slot, (cache / "1.4.2-installer.run").string()));
}
