// The project store's commands through the real road: permission check, dispatcher, argument
// reading, body, reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <memory>

#include "lib/tables.h"
#include "project_fixture.h"
#include "support/headless_app.h"

namespace {

using commands::project_state::StoreFolders;

// Gives each test its own app over a fresh temporary data home and sends it commands by name with
// JSON arguments. Replies are mostly compared as whole strings, so a change in field order, null
// handling or error wording fails a test as surely as a wrong value does.
class ProjectCommands : public ::testing::Test {
  protected:
    // The variable is set before the app is built, so that it is in place when the app works out
    // its paths. The last argument overwrites the value left by the test before, since the
    // environment belongs to the whole process.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        // Taken from the running app, so a test that opens the database itself looks at the same
        // store the commands write to.
        folders = {app->handle().paths().app_data, app->handle().paths().executable_dir};
    }

    // Returns the finished reply even for a command the table marks Async, so tests can read the
    // store straight afterwards.
    fw::InvokeReply invoke(const std::string& cmd, fw::Json args = fw::Json::object()) {
        return app->invoke(cmd, std::move(args));
    }
    // The reply as "ok: {json}" or "error: {json}", so a mismatch shows both at once.
    std::string outcome(const std::string& cmd, fw::Json args = fw::Json::object()) {
        // The reply's text is already JSON, which is why the expected error messages below stand
        // in quotes of their own.
        auto reply = invoke(cmd, std::move(args));
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }

    // Declared first and so destroyed last: the folder outlives the app that works in it.
    test_support::TempDir temp;
    std::unique_ptr<test_support::HeadlessApp> app;
    StoreFolders folders;
};

// Goes through the store's own serializer, so the argument has every field in its proper form and
// a test can spoil just one of them.
fw::Json record_value(const std::string& id) {
    return fw::Json::parse(commands::project_state::serialize_project_record(project_test::make_record(id)));
}

TEST_F(ProjectCommands, SaveAndDeleteRoad) {
    EXPECT_EQ(outcome("upsert_project_record", {{"record", record_value("p1")}}), "ok: null");
    // A second handle on the database shows that the row was really written, which the reply's
    // null alone would not.
    auto db = commands::project_state::open_projects_db(folders);
    ASSERT_TRUE(db) << db.error();
    auto count = db->prepare("SELECT count(*) FROM projects WHERE id = 'p1'");
    ASSERT_TRUE(count->step().value());
    EXPECT_EQ(count->column_i64(0).value(), 1);

    EXPECT_EQ(outcome("delete_project_record", {{"projectId", "p1"}}), "ok: null");
    // Deleting a record that is already gone succeeds too, so a repeated delete is harmless.
    EXPECT_EQ(outcome("delete_project_record", {{"projectId", "p1"}}), "ok: null");
    EXPECT_EQ(
        outcome("delete_project_record"),
        R"(error: "invalid args `projectId` for command `delete_project_record`: command delete_project_record missing required key projectId")");
}

TEST_F(ProjectCommands, RecordArgumentIsReadStrictly) {
    auto record = record_value("p1");
    record.erase("id");
    EXPECT_EQ(outcome("upsert_project_record", {{"record", record}}),
              R"(error: "invalid args `record` for command `upsert_project_record`: missing field `id`")");
    // Starts again from a whole record; otherwise the missing id could be reported in place of the
    // bad number. A fraction is refused, not cut to 1.
    record = record_value("p1");
    record["createdAt"] = 1.5;
    EXPECT_EQ(
        outcome("upsert_project_record", {{"record", record}}),
        R"(error: "invalid args `record` for command `upsert_project_record`: invalid type: floating point `1.5`, expected i64")");

    // This record reads well as an argument, so the refusal comes from the command's own check of
    // the id and lacks the `invalid args` opening. Used as a folder name, `..` would lead out of
    // rootPath to its parent.
    record = record_value("..");
    record["rootPath"] = temp.path().string();
    auto reply = invoke("upsert_project_record", {{"record", record}});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.json.starts_with(R"("invalid project id \"..\")")) << reply.json;
}

TEST_F(ProjectCommands, ReadingAndListingReplies) {
    EXPECT_EQ(outcome("list_project_summaries"), "ok: []");
    // An unknown id is answered with null, not with an error, so callers must tell the two apart.
    EXPECT_EQ(outcome("get_project_record", {{"projectId", "p1"}}), "ok: null");
    ASSERT_EQ(outcome("upsert_project_record", {{"record", record_value("p1")}}), "ok: null");
    EXPECT_EQ(outcome("get_project_record", {{"projectId", "p1"}}),
              "ok: " + commands::project_state::serialize_project_record(project_test::make_record("p1")));
    // Unset fields are written out as null, not left out.
    EXPECT_EQ(outcome("list_project_summaries"),
              R"(ok: [{"id":"p1","name":"Project","createdAt":1000,"updatedAt":2000,"nodeCount":0,"rootPath":null,)"
              R"("category":null,"scriptProjectName":null,"scriptProjectDir":null,"comicProjectName":null,)"
              R"("comicProjectDir":null}])");
    // The time given is stored as the caller's business: 5 is accepted although the record already
    // carries 2000.
    EXPECT_EQ(outcome("update_project_meta_record", {{"projectId", "p1"}, {"name", "N"}, {"updatedAt", 5}}),
              "ok: null");
    EXPECT_EQ(
        outcome("update_project_meta_record", {{"projectId", "p1"}, {"name", "N"}, {"updatedAt", 1.5}}),
        R"(error: "invalid args `updatedAt` for command `update_project_meta_record`: invalid type: floating point `1.5`, expected i64")");
    EXPECT_EQ(outcome("update_project_viewport_record", {{"projectId", "p1"}, {"viewportJson", "{}"}}), "ok: null");
    // A binding may be half set: a name with a null folder is accepted.
    EXPECT_EQ(outcome("update_project_script_binding",
                      {{"projectId", "p1"}, {"scriptProjectName", "s"}, {"scriptProjectDir", nullptr}}),
              "ok: null");
}

TEST_F(ProjectCommands, ComicBindingIsReadByTheDispatcher) {
    // No record was saved in this test, so updating a project that does not exist is still ok.
    // Leaving out both optional names, or passing null for one, is accepted as well.
    EXPECT_EQ(outcome("update_project_comic_binding", {{"projectId", "p1"}}), "ok: null");
    EXPECT_EQ(outcome("update_project_comic_binding", {{"projectId", "p1"}, {"comicProjectDir", nullptr}}), "ok: null");
    // Two things are wrong here, the absent projectId and the number for a name; the reply reports
    // projectId, which is read first.
    EXPECT_EQ(
        outcome("update_project_comic_binding", {{"comicProjectName", 5}}),
        R"(error: "invalid args `projectId` for command `update_project_comic_binding`: command update_project_comic_binding missing required key projectId")");
    EXPECT_EQ(
        outcome("update_project_comic_binding", {{"projectId", "p1"}, {"comicProjectName", 5}}),
        R"(error: "invalid args `comicProjectName` for command `update_project_comic_binding`: invalid type: integer `5`, expected a string")");
}

TEST_F(ProjectCommands, FoldersWorkbenchAndFiles) {
    auto reply = invoke("get_default_project_dir");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(fw::Json::parse(reply.json), (folders.executable_dir / "data").string());

    const auto root = (temp.path() / "root").string();
    EXPECT_EQ(outcome("init_custom_project_directory", {{"rootPath", root}, {"projectId", "p9"}}), "ok: null");
    EXPECT_EQ(outcome("delete_custom_project_directory", {{"rootPath", root}, {"projectId", "p9"}}), "ok: null");
    // Project p9 was made and removed again just above, so the import finds nothing under the root
    // and returns an empty list, not an error.
    EXPECT_EQ(outcome("import_project_from_directory", {{"rootPath", root}}), "ok: []");
    // The flag changes the shape of the reply from a bare list to an object with two lists. Null
    // counts as not given and keeps the list.
    EXPECT_EQ(outcome("import_project_from_directory", {{"rootPath", root}, {"reportSkipped", true}}),
              R"(ok: {"imported":[],"skipped":[]})");
    EXPECT_EQ(outcome("import_project_from_directory", {{"rootPath", root}, {"reportSkipped", nullptr}}), "ok: []");

    // A job may be sent as an array, its fields taken by position: `j1` is the id, `p1` the
    // projectId, `film` the mode, and the closing 1 and 2 are createdAt and updatedAt. The listing
    // returns the same job with its fields named.
    auto job = fw::Json::parse(R"(["j1","p1","film","queued","n","{}",1,2])");
    EXPECT_EQ(outcome("upsert_mw_job", {{"job", job}}), "ok: null");
    EXPECT_EQ(
        outcome("list_mw_jobs", {{"projectId", "p1"}}),
        R"(ok: [{"id":"j1","projectId":"p1","mode":"film","status":"queued","name":"n","dataJson":"{}","createdAt":1,"updatedAt":2}])");
    EXPECT_EQ(outcome("upsert_mw_plan", {{"plan", {{"id", "x"}}}}),
              R"(error: "invalid args `plan` for command `upsert_mw_plan`: missing field `projectId`")");
    EXPECT_EQ(
        outcome("list_mw_plans"),
        R"(error: "invalid args `projectId` for command `list_mw_plans`: command list_mw_plans missing required key projectId")");

    EXPECT_EQ(outcome("scan_storyboard_directory", {{"path", root}}),
              R"(ok: {"rootPath":")" + root + R"(","assets":[],"episodes":[]})");
    // The raw string needs its own delimiter `x`, because the message ends in a bracket followed
    // by a quote, which would close a plain one early.
    EXPECT_EQ(outcome("read_text_file", {{"path", "/no/such/file"}}),
              R"x(error: "Failed to read file /no/such/file: No such file or directory (os error 2)")x");
}

// Commands that hand a whole file to the page take room for their reply from the page's transport before
// they read it, with the reply's size; without room they fail with the transport's reason.
TEST_F(ProjectCommands, WholeFileReadsTakeRoomForTheirReplyBeforeReading) {
    const std::string path = (temp / "a.png").string();
    test_support::write_file(path, std::string(3000, 'a'));
    struct Case {
        const char* cmd;
        const char* key;
        // For text, 3000 characters and the two quotes around them make 3002. For the image
        // commands, 3000 bytes in base64 take 3000 / 3 * 4 = 4000 characters.
        std::uint64_t least;  // the reply's own bytes
        std::string error;
    };
    const Case cases[] = {
        {"read_text_file", "path", 3002, "Failed to read file " + path + ": no room now"},
        {"read_image_file_bytes", "imagePath", 4000, "Failed to read image file: no room now"},
        {"load_image", "filePath", 4000, "Failed to read file: no room now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        std::promise<fw::InvokeReply> replied;
        std::vector<std::uint64_t> asked;
        // Calls the backend directly, because the fixture's invoke offers no way to pass the
        // callback that grants or refuses room.
        app->backend().invoke(
            "main", "main", fw::Origin::Local(), c.cmd, fw::Payload{fw::Json{{c.key, path}}},
            [&](fw::InvokeReply reply) { replied.set_value(std::move(reply)); },
            [&](std::uint64_t bytes) -> Status {
                // Needs no lock: it is read only after the future is ready, and room is asked for
                // before the reply is set.
                asked.push_back(bytes);
                return std::unexpected(std::string("no room now"));
            });
        auto answered = replied.get_future();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "no reply";
        auto reply = answered.get();
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, fw::Json(c.error).dump());
        // Room is asked for once, for the whole reply. The 100 bytes of slack allow for what wraps
        // the data, so the text command may ask for 3002 to 3102.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_GE(asked[0], c.least);
        EXPECT_LE(asked[0], c.least + 100);
    }
}

// Pins how each command is dispatched, which the replies above cannot show. The comic binding is
// the one Inline row and read_text_file the one Async row; a command moved to another kind must be
// changed here as well.
TEST_F(ProjectCommands, RowsFollowTheCommandTable) {
    using K = app_lib::CommandKind;
    const std::pair<const char*, K> rows[] = {
        {"upsert_project_record", K::Sync},
        {"delete_project_record", K::Sync},
        {"get_project_record", K::Sync},
        {"list_project_summaries", K::Sync},
        {"update_project_meta_record", K::Sync},
        {"update_project_script_binding", K::Sync},
        {"update_project_comic_binding", K::Inline},
        {"update_project_viewport_record", K::Sync},
        {"get_default_project_dir", K::Sync},
        {"init_custom_project_directory", K::Sync},
        {"delete_custom_project_directory", K::Sync},
        {"import_project_from_directory", K::Sync},
        {"list_mw_jobs", K::Sync},
        {"upsert_mw_job", K::Sync},
        {"delete_mw_job", K::Sync},
        {"list_mw_plans", K::Sync},
        {"upsert_mw_plan", K::Sync},
        {"delete_mw_plan", K::Sync},
        {"scan_storyboard_directory", K::Sync},
        {"read_text_file", K::Async},
    };
    for (const auto& [name, kind] : rows) {
        SCOPED_TRACE(name);
        const auto* spec = app_lib::product_dispatcher().find(name);
        // Ends the test at the first name not found, before the pointer is used.
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->kind, kind);
        EXPECT_EQ(spec->owner, 3);
    }
}

}  // namespace
