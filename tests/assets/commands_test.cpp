// The asset library's commands through the real road: permission check, dispatcher, argument reading,
// body, reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "asset_fixture.h"
#include "commands/project_state/database.h"
#include "core/base64.h"
#include "support/headless_app.h"

namespace {

namespace fs = std::filesystem;

// Calls asset commands by name on a headless app and compares the replies as text. One group
// stores, lists and deletes asset records; the other saves, finds, lists and deletes media files,
// checking the disk as well. Both work in a data folder that belongs to the test. The project
// store is not opened in SetUp, because its tables must still be missing at the start of the files
// test.
class AssetCommands : public ::testing::Test {
  protected:
    // The data folder variable is set before the app is built, and the store folders are then
    // asked from that app, so the tests look where the commands write.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        folders = commands::project_state::store_folders(app->handle());
    }
    // The reply as "ok: {json}" or "error: {json}", so a mismatch shows both at once.
    std::string outcome(const std::string& cmd, fw::Json args = fw::Json::object()) {
        // The default is an empty object, which also serves to call a command with its argument
        // missing.
        auto reply = app->invoke(cmd, std::move(args));
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }
    void open_store() { ASSERT_TRUE(commands::project_state::open_projects_db(folders)); }

    // Declared before the app, so the folder is removed only after the app is gone.
    test_support::TempDir temp;
    std::unique_ptr<test_support::HeadlessApp> app;
    commands::project_state::StoreFolders folders;
};

TEST_F(AssetCommands, GetAssetReadsItsOwnArgument) {
    open_store();
    // An error reply is a JSON string, so the text opens with a quote here and each expectation
    // below closes it.
    const std::string prefix = "error: \"invalid args `assetId` for command `get_asset`: ";
    EXPECT_EQ(outcome("get_asset"), prefix + "command get_asset missing required key assetId\"");
    EXPECT_EQ(outcome("get_asset", {{"assetId", 5}}), prefix + "invalid type: integer `5`, expected a string\"");
    EXPECT_EQ(outcome("get_asset", {{"assetId", nullptr}}), prefix + "invalid type: null, expected a string\"");
    fw::Payload bytes;
    // A payload of raw bytes has no keys to look up. It goes through invoke_async because outcome
    // takes JSON arguments only.
    bytes.value = std::vector<std::uint8_t>{1, 2};
    auto pending = app->invoke_async("get_asset", std::move(bytes));
    auto reply = test_support::HeadlessApp::reply_within(pending, "get_asset");
    EXPECT_EQ((reply.ok ? "ok: " : "error: ") + reply.json,
              prefix + "command get_asset expected a value for key assetId but the IPC call used a bytes payload\"");
    // An unknown id is not an error; the reply is null.
    EXPECT_EQ(outcome("get_asset", {{"assetId", "none"}}), "ok: null");
}

TEST_F(AssetCommands, RecordsRoad) {
    open_store();
    // The unknown member "extra" is accepted and does not come back in the stored record. No
    // project row for p1 is needed either.
    const fw::Json asset = {{"id", "a1"},       {"projectId", "p1"}, {"type", "image"}, {"name", "Hero"},
                            {"dataJson", "{}"}, {"createdAt", 1},    {"updatedAt", 2},  {"extra", true}};
    EXPECT_EQ(outcome("upsert_asset", {{"asset", asset}}), "ok: null");
    const std::string stored =
        R"({"id":"a1","projectId":"p1","type":"image","name":"Hero","dataJson":"{}","createdAt":1,"updatedAt":2})";
    EXPECT_EQ(outcome("get_asset", {{"assetId", "a1"}}), "ok: " + stored);
    EXPECT_EQ(outcome("list_project_assets", {{"projectId", "p1"}}), "ok: [" + stored + "]");
    // An array is read as the record's fields in order, so two elements fall short of the seven.
    EXPECT_EQ(outcome("upsert_asset", {{"asset", fw::Json::array({"a1", "p1"})}}),
              "error: \"invalid args `asset` for command `upsert_asset`: invalid length 2, expected struct "
              "AssetRecord with 7 elements\"");
    EXPECT_EQ(outcome("delete_asset", {{"assetId", "a1"}}), "ok: null");
    // The record is already gone, and deleting a project's assets still succeeds when there are
    // none.
    EXPECT_EQ(outcome("delete_project_assets", {{"projectId", "p1"}}), "ok: null");
    EXPECT_EQ(outcome("list_project_assets", {{"projectId", "p1"}}), "ok: []");
}

TEST_F(AssetCommands, FilesRoad) {
    // Before the project store has made its tables, nothing is created.
    const fw::Json save = {
        {"projectId", "p1"}, {"base64", base64_encode("png")}, {"fileName", "a.png"}, {"mimeType", "image/png"}};
    // Start-up may or may not have made the application data folder by now; the project table is missing.
    const std::string early = outcome("save_asset_image", save);
    EXPECT_TRUE(early == R"(error: "Failed to prepare query: no such table: projects")" ||
                early == R"(error: "Failed to open projects DB: unable to open database file")")
        << early;
    EXPECT_FALSE(fs::exists(folders.app_data / "assets"));

    open_store();
    auto reply = app->invoke("save_asset_image", save);
    ASSERT_TRUE(reply.ok) << reply.json;
    // The reply is a JSON string, so it is parsed to drop the quotes. Cutting nine characters off
    // the reference leaves the file's name without its extension.
    const std::string ref = fw::Json::parse(reply.json).get<std::string>();
    const fs::path file = folders.app_data / "assets" / "p1" / (ref.substr(9) + ".png");
    // An image reference gets the same answer from the audio and video commands.
    for (const char* cmd : {"get_image_file_url", "get_audio_file_url", "get_video_file_url"})
        EXPECT_EQ(outcome(cmd, {{"fileRef", ref}}), "ok: \"file://" + file.string() + "\"") << cmd;
    // The size is 3 because the decoded content is the three bytes "png". createdAt is the file's
    // last write time in whole seconds. The file counts as used although no asset record was
    // stored, so the cleanup below removes nothing.
    EXPECT_EQ(outcome("list_all_asset_files"),
              fmt::format(R"(ok: [{{"id":"p1/{}","assetId":null,"fileName":"{}","fileType":"image","sizeBytes":3,)"
                          R"("createdAt":{},"isUsed":true}}])",
                          ref.substr(9), file.filename().string(),
                          std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch())
                              .count()));
    EXPECT_EQ(outcome("cleanup_unused_asset_files"), "ok: 0");
    EXPECT_EQ(outcome("delete_asset_file", {{"fileId", "p1/" + ref.substr(9)}}), "ok: null");
    EXPECT_FALSE(fs::exists(file));
    // The reference has kept its form, but its file is gone, so looking it up now fails.
    EXPECT_EQ(outcome("get_image_file_url", {{"fileRef", ref}}), "error: \"Asset file not found: " + ref + "\"");
    // A file id is the project and the name joined by a slash; "p1" alone has no name part.
    EXPECT_EQ(outcome("delete_asset_file", {{"fileId", "p1"}}), R"(error: "Invalid file id format")");
    // The media text is taken over from the arguments; a wrong kind is refused as any text argument is.
    fw::Json not_text = save;
    not_text["base64"] = 5;
    EXPECT_EQ(outcome("save_asset_video", not_text),
              "error: \"invalid args `base64` for command `save_asset_video`: invalid type: integer `5`, expected a "
              "string\"");
    fw::Json missing = save;
    missing.erase("base64");
    EXPECT_EQ(outcome("save_asset_audio", missing),
              "error: \"invalid args `base64` for command `save_asset_audio`: command save_asset_audio missing "
              "required key base64\"");
}

}  // namespace
