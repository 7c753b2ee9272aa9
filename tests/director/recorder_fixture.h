// The director recorder against the real asset library: an application with its data in a temporary
// folder, the project store opened, a clock that stands still and a current project of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "commands/assets/table.h"
#include "commands/project_state/database.h"
#include "director/current_project.h"
#include "support/headless_app.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace director_test {

// 2024-03-05 09:05:07.123 UTC.
inline std::chrono::system_clock::time_point recorder_time() {
    using namespace std::chrono;
    return sys_days{year{2024} / 3 / 5} + hours{9} + minutes{5} + seconds{7} + milliseconds{123};
}
inline constexpr std::int64_t kRecorderTimeMs = 1709629507123;

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        folders = commands::project_state::store_folders(app->handle());
        ASSERT_TRUE(commands::project_state::open_projects_db(folders));
    }
    std::vector<commands::assets::AssetRecord> rows(const std::string& project) const {
        auto listed = commands::assets::list_project_assets(folders, project);
        EXPECT_TRUE(listed) << listed.error();
        return listed ? *listed : std::vector<commands::assets::AssetRecord>{};
    }
    // The emitted "viewfinder://asset-saved" payloads, in order.
    std::vector<std::string> saved_events() const {
        std::vector<std::string> payloads;
        for (const auto& event : app->backend().events())
            if (event.name == "viewfinder://asset-saved")
                payloads.push_back(event.payload_json);
        return payloads;
    }

    test_support::TempDir home;
    std::unique_ptr<test_support::HeadlessApp> app;
    commands::project_state::StoreFolders folders;
    test_support::ManualClock clock{recorder_time()};
    director::DirectorProject current;
};

}  // namespace director_test
