// The current director project through the commands: set, the placeholder on the recorder's road, and
// the diagnostic listing.
#include "core/base64.h"
#include "recorder_fixture.h"
#include "support/media_heads.h"

namespace {

// Adds two shortcuts to the recorder fixture: one runs a command and gives its reply as a single
// string, the other puts an asset row in place without going through a command.
class CurrentProject : public director_test::RecorderTest {
  protected:
    // The JSON is kept raw, so a text result still shows its quotes and its \n escapes, and "ok:
    // null" is a success without a value.
    std::string outcome(const std::string& cmd, fw::Json args = fw::Json::object()) {
        auto reply = app->invoke(cmd, std::move(args));
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }
    // The project is passed in rather than taken from the current one, so rows can be placed under
    // a project that is not selected. A failed assertion leaves this helper, not the calling test.
    void add_asset(const std::string& project, const std::string& id, const std::string& name, std::int64_t updated) {
        ASSERT_TRUE(commands::assets::upsert_asset(folders, {id, project, "reference", name, "{}", 1, updated}));
    }
};

// The steps build on each other: the listing is read before a project is set, after setting one,
// and after setting an empty one.
TEST_F(CurrentProject, ListingFollowsTheValue) {
    EXPECT_EQ(outcome("debug_list_assets"), R"(ok: "Project: unknown\n0 assets:\n")");
    add_asset("unknown", "u1", "left over", 1);
    // The raw string needs the delimiter x because the text itself contains )", which would end a
    // plain one.
    EXPECT_EQ(outcome("debug_list_assets"),
              R"x(ok: "Project: unknown\n1 assets:\n  [unknown/u1] left over (reference)")x");

    EXPECT_EQ(outcome("set_director_project_id", {{"projectId", "p1"}}), "ok: null");
    add_asset("p1", "a-old", "", 5);
    // Updated at 9 against 5 for a-old, so it must be listed first although it was added second.
    add_asset("p1", "a-new", "新镜头", 9);
    EXPECT_EQ(outcome("debug_list_assets"),
              R"x(ok: "Project: p1\n2 assets:\n  [p1/a-new] 新镜头 (reference)\n  [p1/a-old]  (reference)")x");

    // An empty id is kept as it is and does not fall back to "unknown": the row left over there is
    // not listed.
    EXPECT_EQ(outcome("set_director_project_id", {{"projectId", ""}}), "ok: null");
    EXPECT_EQ(outcome("debug_list_assets"), R"(ok: "Project: \n0 assets:\n")");
}

TEST_F(CurrentProject, CommandsReadTheirArguments) {
    EXPECT_EQ(outcome("set_director_project_id"),
              "error: \"invalid args `projectId` for command `set_director_project_id`: command "
              "set_director_project_id missing required key projectId\"");
    EXPECT_EQ(
        outcome("save_director_recording",
                {{"projectId", "p"}, {"base64", "eA=="}, {"fileName", "a"}, {"mimeType", "video/mp4"}, {"sceneId", 5}}),
        "error: \"invalid args `sceneId` for command `save_director_recording`: invalid type: integer `5`, "
        "expected a string\"");
    // The bad sceneId has to be noticed before anything is stored, even though the other arguments
    // are complete.
    EXPECT_TRUE(rows("p").empty());
}

TEST_F(CurrentProject, RecorderCommandsFileUnderTheCurrentProject) {
    ASSERT_EQ(outcome("set_director_project_id", {{"projectId", "p1"}}), "ok: null");
    // The id "default" is a placeholder that must give way to the current project; the rows are
    // looked up under p1 below.
    auto shot = app->invoke(
        "save_director_screenshot",
        {{"projectId", "default"}, {"base64", base64_encode("x")}, {"fileName", ""}, {"mimeType", "image/png"}});
    ASSERT_TRUE(shot.ok) << shot.json;
    auto video = app->invoke("save_director_recording", {{"projectId", "default"},
                                                         {"base64", base64_encode(test_support::kWebmHead)},
                                                         {"fileName", "take.webm"},
                                                         {"mimeType", "video/webm"},
                                                         {"sceneId", "s1"},
                                                         {"sceneName", nullptr}});
    ASSERT_TRUE(video.ok) << video.json;
    auto stored = rows("p1");
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& row : stored) {
        // Each command replies with the id of its new row as a JSON string, hence the added
        // quotes. Either reply may match, so the order of the rows does not matter.
        EXPECT_TRUE(shot.json == "\"" + row.id + "\"" || video.json == "\"" + row.id + "\"") << row.id;
        // A recording is named after its file without the extension, take.webm giving "take". The
        // screenshot was sent with an empty file name and gets a generated one.
        if (row.type == "video_segment")
            EXPECT_EQ(row.name, "take");
        else
            EXPECT_TRUE(row.name.starts_with("截图 ")) << row.name;
    }
}

}  // namespace
