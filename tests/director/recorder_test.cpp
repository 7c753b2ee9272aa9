// Screenshots and recordings filed as assets: the stored file, the row and its data text, the event and
// the reply, the names, the placeholder project, and what a failing step leaves behind.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <regex>

#include "core/base64.h"
#include "director/recorder.h"
#include "recorder_fixture.h"
#include "support/log_capture.h"
#include "support/media_heads.h"

namespace {

using director::RecordingArgs;
using director_test::kRecorderTimeMs;
using director_test::recorder_time;

namespace fs = std::filesystem;

// Saves screenshots and recordings through the director and compares what each call leaves: the
// file under the assets folder, the row with its data text, the event and the reply. The reply
// "asset:{project}/{uuid}" ties them together, as the file id is cut from it and the whole reply
// recurs in the expected texts. The fixture's clock moves only when a test advances it, so times
// and time-based names are exact, while the ids are checked against this version 4 UUID pattern
// and read back.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class Recorder : public director_test::RecorderTest {
  protected:
    // The declared type is "image/jpeg" for each screenshot sent through here, so a stored ".png"
    // shows that this type does not choose the suffix.
    Result<std::string> screenshot(const std::string& project, const std::string& file_name,
                                   const std::string& bytes = "png bytes") {
        return director::save_director_screenshot(app->handle(), current, clock, project, base64_encode(bytes),
                                                  file_name, "image/jpeg");
    }
    Result<std::string> recording(RecordingArgs args) {
        return director::store_recording_asset(app->handle(), current, clock, std::move(args));
    }
    // The file id of a reply "asset:{project}/{uuid}".
    static std::string file_id(const std::string& reply, const std::string& project) {
        // `project` is the one the asset was stored under, which differs from the one sent when
        // the placeholder was replaced.
        const std::string prefix = "asset:" + project + "/";
        EXPECT_TRUE(reply.starts_with(prefix)) << reply;
        std::string id = reply.substr(prefix.size());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns a string.
        EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
        return id;
    }
    // The entry id a stored data text holds under `key`; it is never the file's id.
    static std::string entry_id(const std::string& data_json, const char* key, const std::string& file) {
        // A missing key or a value that is not a string throws here, which ends the test as a
        // failure.
        std::string id = nlohmann::json::parse(data_json).at(key).get<std::string>();
        EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
        EXPECT_NE(id, file);
        return id;
    }
};

TEST_F(Recorder, ScreenshotIsFiledAsPngWithItsRowDataAndEvent) {
    // The call sends the placeholder "default", so this current project decides the folder, the
    // row and the event.
    current.set("p1");
    auto reply = screenshot("default", " shot.png ");
    ASSERT_TRUE(reply) << reply.error();
    const std::string file = file_id(*reply, "p1");
    // Sent as "image/jpeg", stored as PNG with the bytes unchanged.
    EXPECT_EQ(test_support::read_file(folders.app_data / "assets" / "p1" / (file + ".png")), "png bytes");

    auto stored = rows("p1");
    ASSERT_EQ(stored.size(), 1u);
    const auto& row = stored[0];
    EXPECT_EQ(row.id, *reply);
    EXPECT_EQ(row.project_id, "p1");
    EXPECT_EQ(row.type, "reference");
    EXPECT_EQ(row.name, "shot");
    EXPECT_EQ(row.created_at, kRecorderTimeMs);
    EXPECT_EQ(row.updated_at, kRecorderTimeMs);
    // The entry id is new on each run, so it is taken from the row and put back into the expected
    // text. There it must stand twice, as the current image and as the id of the one list item.
    const std::string entry = entry_id(row.data_json, "currentImageId", file);
    // Compared as text, so the key order and the absence of blanks count too. {0} is the reply,
    // {1} the entry id and {2} the time; doubled braces are literal ones.
    EXPECT_EQ(row.data_json,
              fmt::format(R"({{"currentImageId":"{1}","fileRef":"{0}","generatedImages":[{{"createdAt":{2},"id":"{1}",)"
                          R"("imageRef":"{0}","prompt":""}}],"imageUrl":"{0}"}})",
                          *reply, entry, kRecorderTimeMs));

    EXPECT_EQ(saved_events(),
              std::vector<std::string>{fmt::format(R"({{"assetRef":"{}","projectId":"p1","type":"image"}})", *reply)});
}

TEST_F(Recorder, RecordingWithSceneKeepsNullNamesInDataAndEvent) {
    const std::string take = test_support::kWebmHead + "webm bytes";
    // The quotes in the camera name must come out escaped in the JSON. The two absent names must
    // appear as null and not be dropped.
    auto reply = recording(
        {"proj", base64_encode(take), "take.webm", "video/webm", "s1", std::nullopt, "机位 \"A\"", std::nullopt});
    ASSERT_TRUE(reply) << reply.error();
    const std::string file = file_id(*reply, "proj");
    EXPECT_EQ(test_support::read_file(folders.app_data / "assets" / "proj" / (file + ".webm")), take);

    auto stored = rows("proj");
    ASSERT_EQ(stored.size(), 1u);
    const auto& row = stored[0];
    EXPECT_EQ(row.type, "video_segment");
    EXPECT_EQ(row.name, "take");
    const std::string entry = entry_id(row.data_json, "currentVideoId", file);
    // The same scene object is expected in the row's data and in the event, so both are built from
    // this one text.
    const std::string scene =
        fmt::format(R"({{"cameraName":"机位 \"A\"","exportedAt":{},"projectId":"proj","sceneId":"s1","sceneName":null,)"
                    R"("stageName":null}})",
                    kRecorderTimeMs);
    EXPECT_EQ(row.data_json,
              fmt::format(R"({{"currentVideoId":"{1}","duration":0,"fileRef":"{0}","thumbnailUrl":null,"videos":[{{)"
                          R"("createdAt":{2},"desk6":{3},"duration":0,"height":1080,"id":"{1}","prompt":"",)"
                          R"("thumbnailRef":"","videoRef":"{0}","width":1920}}]}})",
                          *reply, entry, kRecorderTimeMs, scene));
    EXPECT_EQ(saved_events(),
              std::vector<std::string>{
                  fmt::format(R"({{"assetRef":"{}","desk6":{},"projectId":"proj","type":"video"}})", *reply, scene)});
}

TEST_F(Recorder, RecordingWithoutSceneHasNoSceneAnywhere) {
    // An empty scene id counts as none, even though the scene, camera and stage names are still
    // passed. Each pass uses its own project, so the first row listed is the one just stored.
    for (const auto& scene_id : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(scene_id ? "empty scene id" : "no scene id");
        const std::string project = scene_id ? "empty" : "none";
        // The file name says WebM while the type and the content say MP4; the file must end in
        // ".mp4", so the name does not decide the suffix.
        auto reply = recording(
            {project, base64_encode(test_support::kMp4Head), "take.webm", "video/mp4", scene_id, "S", "C", "T"});
        ASSERT_TRUE(reply) << reply.error();
        const std::string file = file_id(*reply, project);
        EXPECT_TRUE(fs::exists(folders.app_data / "assets" / project / (file + ".mp4")));
        auto stored = rows(project);
        ASSERT_FALSE(stored.empty());
        const auto& row = stored[0];
        // Without a scene the file name "take.webm" is ignored and the name comes from the clock.
        EXPECT_EQ(row.name, "录屏 09:05:07");
        const std::string entry = entry_id(row.data_json, "currentVideoId", file);
        EXPECT_EQ(row.data_json,
                  fmt::format(R"({{"currentVideoId":"{1}","duration":0,"fileRef":"{0}","thumbnailUrl":null,)"
                              R"("videos":[{{"createdAt":{2},"duration":0,"height":1080,"id":"{1}","prompt":"",)"
                              R"("thumbnailRef":"","videoRef":"{0}","width":1920}}]}})",
                              *reply, entry, kRecorderTimeMs));
        // Events pile up over both passes in the same application, so only the last one belongs to
        // this reply.
        EXPECT_EQ(saved_events().back(),
                  fmt::format(R"({{"assetRef":"{}","projectId":"{}","type":"video"}})", *reply, project));
    }
}

TEST(RecorderNames, Table) {
    const auto now = recorder_time();
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    };
    // For screenshots the clock name replaces a blank input only; ".png" is not blank, so it ends
    // as an empty name. Recordings lose ".mp4" first and ".webm" second, once each:
    // "take.webm.mp4" becomes "take", but "take.mp4.webm" no longer has ".mp4" at its end when
    // that is tried and becomes "take.mp4". They are trimmed after the suffix is dropped, and a
    // name that is empty by then takes the clock's.
    const Case cases[] = {
        {"screenshot trimmed, suffix dropped", director::screenshot_name(" shot.png ", now), "shot"},
        {"screenshot upper-case suffix kept", director::screenshot_name("shot.PNG", now), "shot.PNG"},
        {"screenshot suffix alone", director::screenshot_name(".png", now), ""},
        {"screenshot suffix dropped once", director::screenshot_name("a.png.png", now), "a.png"},
        {"screenshot blank", director::screenshot_name(" \t\u3000", now), "截图 09:05:07"},
        {"screenshot empty", director::screenshot_name("", now), "截图 09:05:07"},
        {"recording webm with scene", director::recording_name("take.webm", true, now), "take"},
        {"recording webm then mp4", director::recording_name("take.webm.mp4", true, now), "take"},
        {"recording mp4 then webm", director::recording_name("take.mp4.webm", true, now), "take.mp4"},
        {"recording blanks before suffix", director::recording_name(" take .mp4", true, now), "take"},
        {"recording without scene", director::recording_name("take.webm", false, now), "录屏 09:05:07"},
        {"recording mp4 alone", director::recording_name(".mp4", true, now), "录屏 09:05:07"},
        {"recording at midnight",
         director::recording_name("", true, std::chrono::sys_days{std::chrono::year{2024} / 1 / 2}), "录屏 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(Recorder, PlaceholderProjectFollowsTheCurrentProject) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::string sent;
        std::string stored_under;
    };
    // Only the exact text "default" is replaced; another letter case or a blank makes it an
    // ordinary project id. A current project set to empty still counts as set, so it replaces the
    // placeholder and the reply starts with "asset:/".
    const Case cases[] = {
        {"unset", std::nullopt, "default", "default"},
        {"set", "p1", "default", "p1"},
        {"other letter case", "p1", "Default", "Default"},
        {"blanks around", "p1", " default", " default"},
        {"set to the placeholder", "default", "default", "default"},
        {"set to empty", "", "default", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, since the fixture's `current` would carry a value from one
        // case into the next and "unset" could not be relied on.
        director::DirectorProject project;
        if (c.current)
            project.set(*c.current);
        auto reply = director::save_director_screenshot(app->handle(), project, clock, c.sent, base64_encode("x"), "a",
                                                        "image/png");
        ASSERT_TRUE(reply) << reply.error();
        const std::string file = file_id(*reply, c.stored_under);
        // The empty project's files lie in the assets folder itself.
        EXPECT_TRUE(fs::exists(folders.app_data / "assets" / c.stored_under / (file + ".png")));
        // "unset" and "set to the placeholder" both store under "default", so this project holds
        // two rows by the fifth case and the order of the list matters.
        EXPECT_EQ(rows(c.stored_under).front().id, *reply);
        clock.advance(std::chrono::milliseconds(1));  // the newest row lists first
    }
}

TEST_F(Recorder, UnsafeCurrentProjectIsRefusedByTheAssetLibrary) {
    // The bad id comes in through the current project, as the call itself sends only the
    // placeholder.
    current.set("../x");
    auto reply = screenshot("default", "a");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("invalid project id \"../x\"")) << reply.error();
    // "assets/../x" would resolve to this folder, outside the assets.
    EXPECT_FALSE(fs::exists(folders.app_data / "x"));
    EXPECT_TRUE(saved_events().empty());
}

TEST_F(Recorder, UndecodableContentLeavesNothing) {
    test_support::LogCapture logs;
    // The content must be bare base64. The "data:" prefix is not stripped, and its colon is
    // outside the base64 alphabet, so decoding fails.
    const std::string data_url = "data:image/png;base64," + base64_encode("x");
    auto shot = director::save_director_screenshot(app->handle(), current, clock, "p1", data_url, "a", "image/png");
    auto video = recording({"p1", data_url, "a.mp4", "video/mp4", "s1", {}, {}, {}});
    for (const auto& reply : {shot, video}) {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("Failed to decode base64: ")) << reply.error();
    }
    EXPECT_TRUE(rows("p1").empty());
    EXPECT_TRUE(saved_events().empty());
    // The reply alone reports this failure; the recorder logs nothing under its own target. Events
    // of other targets may occur.
    for (const auto& event : logs.events())
        EXPECT_NE(event.target, director::kRecorderTarget) << event.message;
}

TEST_F(Recorder, FailingRowStillRepliesAndAnnounces) {
    {
        // The trigger is stored in the database file, so it also acts on the connections the
        // recorder opens later. The block ends this connection before the recorder writes.
        auto db = commands::assets::open_assets_db(folders);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(
            db->exec("CREATE TRIGGER refuse BEFORE INSERT ON assets BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    test_support::LogCapture logs;
    auto shot = screenshot("p1", "a");
    auto video = recording({"p1", base64_encode(test_support::kMp4Head), "a.mp4", "video/mp4", {}, {}, {}, {}});
    // A row that cannot be written does not fail the call: the file stays, the event goes out and
    // the reply names the asset, though the project lists no row.
    ASSERT_TRUE(shot) << shot.error();
    ASSERT_TRUE(video) << video.error();
    EXPECT_TRUE(fs::exists(folders.app_data / "assets" / "p1" / (file_id(*shot, "p1") + ".png")));
    EXPECT_TRUE(rows("p1").empty());
    EXPECT_EQ(saved_events().size(), 2u);

    // The log is the only place where the lost rows show. Filtering by target and level keeps
    // other messages out of the exact comparison, which also fixes the order, screenshot before
    // video.
    std::vector<std::string> errors;
    for (const auto& event : logs.events())
        if (event.target == director::kRecorderTarget && event.level == logging::Level::Error)
            errors.push_back(event.message);
    // "refused" is the trigger's own text, carried through SQLite's error message into the log.
    EXPECT_EQ(errors, (std::vector<std::string>{"upsert screenshot: Failed to upsert asset: refused",
                                                "upsert video: Failed to upsert asset: refused"}));
}

}  // namespace
