// The project store's commands through the real road: permission check, dispatcher, argument
// reading, body, reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "lib/tables.h"
#include "project_fixture.h"
#include "support/headless_app.h"

namespace {

using commands::project_state::StoreFolders;

class ProjectCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        app = std::make_unique<test_support::HeadlessApp>();
        folders = {app->handle().paths().app_data, app->handle().paths().executable_dir};
    }

    fw::InvokeReply invoke(const std::string& cmd, fw::Json args = fw::Json::object()) {
        return app->invoke(cmd, std::move(args));
    }
    // The reply as "ok: {json}" or "error: {json}", so a mismatch shows both at once.
    std::string outcome(const std::string& cmd, fw::Json args = fw::Json::object()) {
        auto reply = invoke(cmd, std::move(args));
        return (reply.ok ? "ok: " : "error: ") + reply.json;
    }

    test_support::TempDir temp;
    std::unique_ptr<test_support::HeadlessApp> app;
    StoreFolders folders;
};

fw::Json record_value(const std::string& id) {
    return fw::Json::parse(commands::project_state::serialize_project_record(project_test::make_record(id)));
}

TEST_F(ProjectCommands, SaveAndDeleteRoad) {
    EXPECT_EQ(outcome("upsert_project_record", {{"record", record_value("p1")}}), "ok: null");
    auto db = commands::project_state::open_projects_db(folders);
    ASSERT_TRUE(db) << db.error();
    auto count = db->prepare("SELECT count(*) FROM projects WHERE id = 'p1'");
    ASSERT_TRUE(count->step().value());
    EXPECT_EQ(count->column_i64(0).value(), 1);

    EXPECT_EQ(outcome("delete_project_record", {{"projectId", "p1"}}), "ok: null");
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
    record = record_value("p1");
    record["createdAt"] = 1.5;
    EXPECT_EQ(
        outcome("upsert_project_record", {{"record", record}}),
        R"(error: "invalid args `record` for command `upsert_project_record`: invalid type: floating point `1.5`, expected i64")");

    record = record_value("..");
    record["rootPath"] = temp.path().string();
    auto reply = invoke("upsert_project_record", {{"record", record}});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.json.starts_with(R"("invalid project id \"..\")")) << reply.json;
}

TEST_F(ProjectCommands, RowsFollowTheCommandTable) {
    using K = app_lib::CommandKind;
    const std::pair<const char*, K> rows[] = {
        {"upsert_project_record", K::Sync},
        {"delete_project_record", K::Sync},
    };
    for (const auto& [name, kind] : rows) {
        SCOPED_TRACE(name);
        const auto* spec = app_lib::product_dispatcher().find(name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->kind, kind);
        EXPECT_EQ(spec->owner, 3);
    }
}

}  // namespace
