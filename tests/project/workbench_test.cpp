// The model workbench's jobs and plans: reading the arguments, saving, listing, deleting.
#include "commands/model_workbench/store.h"

#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "project_fixture.h"

namespace {

using namespace commands::model_workbench;

// Builds a job in which only the id, the project and the update time vary. The values are given by
// position, so their order has to follow the members of MwJobRecord.
MwJobRecord job(std::string id, std::string project, std::int64_t updated_at) {
    return {std::move(id), std::move(project), "ecom", "queued", "Job", R"({"shots":[1,2]})", 1, updated_at};
}

// Reduces a listing to its ids without sorting them, so comparing the result with a vector checks
// the order of the listing as well as its contents.
class Workbench : public project_test::StoreTest {
  protected:
    std::vector<std::string> job_ids(const std::string& project) {
        std::vector<std::string> ids;
        auto jobs = list_mw_jobs(folders.app_data, project).value();
        for (const auto& job : jobs)
            ids.push_back(job.id);
        return ids;
    }
};

// A record may arrive as an object or as an array of its values in order. Types are not converted:
// 1.5, "1" and null are each refused as a time, with the offending value in the message.
TEST(WorkbenchRecords, ArgumentsAreReadStrictly) {
    // Turns a result into one string, "ok" or the error text, so that accepted and refused
    // arguments can be checked in the same way.
    auto outcome = [](std::string_view text) {
        auto record = mw_job_from_value(json::parse(text).value());
        return record ? "ok" : record.error();
    };
    // The six text members are shared, so each object built from them differs only in its times or
    // in an extra member.
    const std::string fields = R"("id":"j","projectId":"p","mode":"film","status":"queued","name":"n","dataJson":"{}")";
    // The unknown member "settings" is passed over without an error, while a known member that is
    // absent is refused further down.
    EXPECT_EQ(outcome("{" + fields + R"(,"createdAt":1,"updatedAt":2,"settings":{"x":1}})"), "ok");
    EXPECT_EQ(outcome("{" + fields + R"(,"createdAt":1.5,"updatedAt":2})"),
              "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(outcome("{" + fields + R"(,"createdAt":"1","updatedAt":2})"),
              R"(invalid type: string "1", expected i64)");
    EXPECT_EQ(outcome("{" + fields + R"(,"createdAt":null,"updatedAt":2})"), "invalid type: null, expected i64");
    EXPECT_EQ(outcome(R"({"id":"j","projectId":"p","mode":"m","name":"n","dataJson":"","createdAt":1,"updatedAt":2})"),
              "missing field `status`");
    // By position, exactly eight values are needed. Seven is reported as too short with the number
    // found, nine as too long, and the two messages differ.
    EXPECT_EQ(outcome(R"(["j","p","film","queued","n","{}",1,2])"), "ok");
    EXPECT_EQ(outcome(R"(["j","p","film","queued","n","{}",1])"),
              "invalid length 7, expected struct MwJobRecord with 8 elements");
    EXPECT_EQ(outcome(R"(["j","p","film","queued","n","{}",1,2,3])"),
              "invalid length 9, expected fewer elements in array");
    EXPECT_EQ(outcome(R"("job")"), R"(invalid type: string "job", expected struct MwJobRecord)");
    // A plan has no status, so it takes seven values where a job takes eight; this array stops one
    // short.
    EXPECT_EQ(mw_plan_from_value(json::parse(R"(["p","x","film","n","{}",1])").value()).error(),
              "invalid length 6, expected struct MwPlanRecord with 7 elements");
    // Members are written in a fixed order under their camelCase names. dataJson remains a string,
    // so the quotes inside it are escaped.
    EXPECT_EQ(to_json_text(job("j", "p", 5)),
              R"({"id":"j","projectId":"p","mode":"ecom","status":"queued","name":"Job",)"
              R"("dataJson":"{\"shots\":[1,2]}","createdAt":1,"updatedAt":5})");
}

// One listing of jobs is enough to create both tables and their three indexes, plans included.
TEST_F(Workbench, FirstCommandCreatesOnlyItsOwnTables) {
    open();  // the project tables exist already
    EXPECT_EQ(list_mw_jobs(folders.app_data, "p").value(), std::vector<MwJobRecord>{});
    // The second condition leaves out the indexes that SQLite makes by itself for key columns,
    // whose names start with sqlite_autoindex_ and contain the table's name, and so would match
    // the first pattern.
    EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE name LIKE '%mw%' AND name NOT LIKE 'sqlite_%'"),
              (std::multiset<std::string>{"mw_jobs", "mw_plans", "idx_mw_jobs_project_id", "idx_mw_jobs_updated_at",
                                          "idx_mw_plans_project_id"}));
}

// The fixture's open() is deliberately not called here, so the folder does not exist. Neither a
// listing nor a save may create it; both report the failure to open.
TEST_F(Workbench, NoApplicationDataFolderCreatesNothing) {
    EXPECT_EQ(list_mw_plans(folders.app_data, "p").error(), "Failed to open SQLite DB: unable to open database file");
    EXPECT_EQ(upsert_mw_job(folders.app_data, job("j", "p", 1)).error(),
              "Failed to open SQLite DB: unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(folders.app_data));
}

TEST_F(Workbench, JobsRoundTripNewestFirstPerProject) {
    open();
    // Saved in the order 1000, 3000, 2000, so neither the order of insertion nor that of the ids
    // gives the expected b, c, a. Only sorting by update time, newest first, does.
    for (auto [id, updated] : {std::pair{"a", 1000}, {"b", 3000}, {"c", 2000}})
        ASSERT_TRUE(upsert_mw_job(folders.app_data, job(id, "p1", updated)));
    ASSERT_TRUE(upsert_mw_job(folders.app_data, job("other", "p2", 5000)));
    EXPECT_EQ(job_ids("p1"), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(list_mw_jobs(folders.app_data, "p1").value()[0], job("b", "p1", 3000));
    // Project ids are matched with regard to case, and an unknown project gives an empty list, not
    // an error.
    EXPECT_EQ(job_ids("P1"), std::vector<std::string>{});

    // Saving an id again moves every value, project and creation time included.
    auto moved = job("a", "p2", 4000);
    // The creation time is changed too, and to a negative value, because a save that kept the
    // first creation time would otherwise go unnoticed.
    moved.created_at = -7;
    moved.status = "canceled";
    ASSERT_TRUE(upsert_mw_job(folders.app_data, moved));
    EXPECT_EQ(job_ids("p1"), (std::vector<std::string>{"b", "c"}));
    // The moved job has left p1 and ranks by its new time: 4000 comes after the 5000 of "other".
    EXPECT_EQ(list_mw_jobs(folders.app_data, "p2").value(),
              (std::vector<MwJobRecord>{job("other", "p2", 5000), moved}));

    // Deleting is repeatable: a second delete of the same id, or one of an id never saved,
    // succeeds and leaves the other jobs alone.
    ASSERT_TRUE(delete_mw_job(folders.app_data, "b"));
    ASSERT_TRUE(delete_mw_job(folders.app_data, "b"));
    ASSERT_TRUE(delete_mw_job(folders.app_data, "never"));
    EXPECT_EQ(job_ids("p1"), std::vector<std::string>{"c"});
}

TEST_F(Workbench, PlansRoundTripNewestFirst) {
    open();
    MwPlanRecord early{"x", "p1", "film", "Early", "{}", 1, 10};
    MwPlanRecord late{"y", "p1", "ecom", "Late", R"({"a":"\u00e9"})", 2, 20};
    ASSERT_TRUE(upsert_mw_plan(folders.app_data, early));
    ASSERT_TRUE(upsert_mw_plan(folders.app_data, late));
    EXPECT_EQ(list_mw_plans(folders.app_data, "p1").value(), (std::vector<MwPlanRecord>{late, early}));
    // The older plan must survive the delete, which shows that it goes by the plan's id and not by
    // the project.
    ASSERT_TRUE(delete_mw_plan(folders.app_data, "y"));
    EXPECT_EQ(list_mw_plans(folders.app_data, "p1").value(), std::vector<MwPlanRecord>{early});
}

}  // namespace
