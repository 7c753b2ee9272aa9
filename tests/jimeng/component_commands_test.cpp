// `jimeng_cli_status` and `jimeng_cli_remove`: what the status reports from the tool, its record and the
// listing, and the removal of the whole Jimeng root.
#include <gtest/gtest.h>

#include <filesystem>

#include "component_fixture.h"
#include "jimeng/paths.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using Json = nlohmann::json;

namespace {

class ComponentCommandsTest : public jimeng_test::ComponentTest {
  protected:
    // Puts the stand-in in place as the tool, with an install record of `version` unless it is empty.
    void put_tool(const std::string& recorded_version) {
        std::filesystem::create_directories(paths().bin_dir());
        // UpdateAvailableTable calls this once per case, so a tool left by the case before must be
        // replaced; without the option the second copy would throw because the file exists.
        std::filesystem::copy_file(test_support::build_dir() / "fake-dreamina", jimeng::jimeng_cli_exe_path(paths()),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(jimeng::jimeng_cli_exe_path(paths()), std::filesystem::perms(0755));
        if (!recorded_version.empty()) {
            // The digest and size do not describe the copied file. The status tests still expect
            // the recorded version back, so the status must not check the tool against its record.
            Json record = {{"version", recorded_version}, {"sha256", "00"}, {"size", 1}, {"installedAt", 1}};
            test_support::write_file(paths().installed_meta_path(), record.dump());
        }
    }
    bool tool_ran() const { return std::filesystem::exists(paths().state_dir() / "calls.jsonl"); }
};

TEST_F(ComponentCommandsTest, NothingInstalledAndNoRelayLogin) {
    test_support::LogCapture logs;
    // The whole reply is compared as text, which also rules out a `version` or `path` key. Json
    // sorts its keys, so the text does not depend on the order they were set in.
    EXPECT_EQ(ok("jimeng_cli_status").dump(), R"({"installed":false,"latest":null,"updateAvailable":false})");
    EXPECT_TRUE(
        logs.contains("jimeng latest 暂不可得（status 返回 latest=null）: 未登录塔思账号（组件分发走 relay 会话）"));
}

TEST_F(ComponentCommandsTest, AnInstallRecordWithoutTheToolIsNotRead) {
    std::filesystem::create_directories(paths().root);
    test_support::write_file(paths().installed_meta_path(),
                             R"({"version":"1.0.0","sha256":"00","size":1,"installedAt":1})");
    EXPECT_EQ(ok("jimeng_cli_status").dump(), R"({"installed":false,"latest":null,"updateAvailable":false})");
}

TEST_F(ComponentCommandsTest, TheRecordsVersionWinsOverTheTools) {
    put_tool("9.9.9");
    Json status = ok("jimeng_cli_status");
    EXPECT_EQ(status["version"], "9.9.9");
    EXPECT_EQ(status["path"], jimeng::jimeng_cli_exe_path(paths()).string());
    EXPECT_FALSE(tool_ran());
}

TEST_F(ComponentCommandsTest, WithoutRecordTheToolIsAsked) {
    put_tool("");
    EXPECT_EQ(ok("jimeng_cli_status")["version"], "1.0.0");
    EXPECT_TRUE(tool_ran());

    // A tool that cannot say leaves the version out, without an error.
    std::filesystem::create_directories(paths().state_dir());
    test_support::write_file(paths().state_dir() / "script.json",
                             R"({"rules":[{"prefix":["version"],"stdout":"{\"ok\":true,\"data\":[]}"}]})");
    Json status = ok("jimeng_cli_status");
    EXPECT_TRUE(status["installed"].get<bool>());
    EXPECT_FALSE(status.contains("version"));
    EXPECT_FALSE(status["updateAvailable"].get<bool>());
}

TEST_F(ComponentCommandsTest, UpdateAvailableTable) {
    // The listing goes through the relay session; without a login `latest` would be null in every
    // case.
    login();
    struct Case {
        const char* installed;
        const char* listed;
        bool update;
    };
    // Parts compare as numbers: 1.10 is newer than 1.2 because 10 > 2, although it sorts earlier
    // as text. A leading V, a missing last part and a "-beta" suffix make no difference. "nightly"
    // has no numbers, so any real release such as 1.0 is newer, while a listed "beta" is never an
    // update.
    const Case cases[] = {
        {"1.2", "1.10", true},    {"V1.2.0", "1.2", false}, {"1.2.3-beta", "1.2.3", false},
        {"nightly", "1.0", true}, {"1.0", "beta", false},   {"2.0.0", "1.9.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " against " + c.listed);
        put_tool(c.installed);
        // The release is made from the single byte "x", which gives the size of 1 expected below.
        Json release = fakes::jimeng_release("x", c.listed);
        release["notes"] = "fixes";
        list(release);
        // The manual clock does not move during the loop, so each status has to show the listing
        // just set and not one kept from the previous case.
        Json status = ok("jimeng_cli_status");
        EXPECT_EQ(status["updateAvailable"], c.update);
        EXPECT_EQ(status["latest"], (Json{{"version", c.listed}, {"notes", "fixes"}, {"size", 1}}));
    }
}

TEST_F(ComponentCommandsTest, NoListedReleaseIsNotLogged) {
    login();
    // The relay answers successfully but sends no `data`. `latest` is null as it is after a
    // failure, and the missing log line is what tells the two apart.
    fake.on_call(fakes::kJimengListingPath, [](const fakes::RelayCall&) {
        return test_support::Reply::json(200, {{"ok", true}});
    });
    test_support::LogCapture logs;
    EXPECT_EQ(ok("jimeng_cli_status")["latest"], nullptr);
    EXPECT_FALSE(logs.contains("jimeng latest 暂不可得"));
}

TEST_F(ComponentCommandsTest, RemoveTwiceLeavesNothing) {
    put_tool("1.0.0");
    // The ledger and catalog are there to show that removal takes everything under the root and
    // not just the tool.
    test_support::write_file(paths().ledger_path(), R"({"schemaVersion":1,"submits":{}})");
    test_support::write_file(paths().catalog_path(), R"({"schemaVersion":1,"entries":{}})");
    EXPECT_EQ(ok("jimeng_cli_remove"), nullptr);
    // The root is already gone here, and removing it again must still succeed.
    EXPECT_EQ(ok("jimeng_cli_remove"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(paths().root));
    EXPECT_FALSE(ok("jimeng_cli_status")["installed"].get<bool>());
}

TEST_F(ComponentCommandsTest, InstallArgumentIsRequiredText) {
    // Invoked directly because the fixture's `error` would parse the rejection text as JSON a
    // second time, and this one is a plain sentence.
    auto missing = app->invoke("jimeng_cli_install", Json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(Json::parse(missing.json),
              "invalid args `version` for command `jimeng_cli_install`: command "
              "jimeng_cli_install missing required key version");
}

}  // namespace
