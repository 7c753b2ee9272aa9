// The generation-job table in projects.db: its own opener and definition beside the project tables, the
// five statements, NULL against empty text, and the failures of each step.
#include <gtest/gtest.h>

#include "commands/ai/generation_jobs.h"
#include "project_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::ai;

// Both helpers go through the job table's own opener, so they work on a fresh folder and create
// the table when it is absent.
class GenerationJobs : public project_test::StoreTest {
  protected:
    // The two time columns of a row, as stored.
    std::pair<std::int64_t, std::int64_t> times(const std::string& job_id) const {
        // The connection is kept in a variable because the statement prepared on it is still in
        // use until the return.
        auto db = open_generation_jobs_db(folders).value();
        auto query = db.prepare("SELECT created_at, updated_at FROM ai_generation_jobs WHERE job_id = ?1").value();
        EXPECT_TRUE(query.bind(1, std::string_view(job_id)));
        EXPECT_TRUE(query.step().value_or(false));
        return {query.column_i64(0).value(), query.column_i64(1).value()};
    }
    // A failed ASSERT here returns from this helper only; the calling test records the failure and
    // carries on.
    void exec_jobs(const char* sql) const { ASSERT_TRUE(open_generation_jobs_db(folders).value().exec(sql)); }
};

// Each optional field gets its own value, so a pair of swapped columns would show up when the
// whole record is compared.
GenerationJobRecord full_job(std::string id) {
    return {std::move(id), "volc", "running", true, "task-1", R"({"k":1})", "r", "e"};
}

TEST_F(GenerationJobs, RowsRoundTripWithNullApartFromEmptyText) {
    // The empty braces leave the four optional fields without a value, which must be stored as
    // NULL. The next record holds empty strings there, which must stay text.
    const GenerationJobRecord with_nulls{"a", "relay", "succeeded", false, {}, {}, {}, {}};
    const GenerationJobRecord with_empty{"b", "", "", true, "", "", "", ""};
    for (const auto& job : {with_nulls, with_empty, full_job("c")}) {
        SCOPED_TRACE(job.job_id);
        ASSERT_TRUE(insert_generation_job(folders, job));
        EXPECT_EQ(load_generation_job(folders, job.job_id).value(), std::optional(job));
    }
    // Asked in SQL so that the stored form is checked too, not just what loading makes of it. Only
    // "a" may match, since the empty strings of "b" are not NULL.
    EXPECT_EQ(texts("SELECT job_id FROM ai_generation_jobs WHERE result IS NULL AND error IS NULL AND "
                    "external_task_id IS NULL AND external_task_meta_json IS NULL"),
              std::multiset<std::string>{"a"});
    // An unknown id is a successful load with no record, so a caller must check the optional as
    // well as the result.
    EXPECT_EQ(load_generation_job(folders, "missing").value(), std::nullopt);
    // The reply carries four fields and leaves out the provider, the resumable flag and the
    // external task. Absent values are written as null.
    EXPECT_EQ(to_json_text(job_status_dto_from_record(with_nulls)),
              R"({"job_id":"a","status":"succeeded","result":null,"error":null})");
    EXPECT_EQ(to_json_text(job_status_dto_from_record(full_job("c"))),
              R"({"job_id":"c","status":"running","result":"r","error":"e"})");
}

TEST_F(GenerationJobs, ResumableIsAnyStoredNonZero) {
    // Written in SQL because the record's bool could not express 2 or -1. The columns not named
    // here accept NULL.
    exec_jobs(
        "INSERT INTO ai_generation_jobs (job_id, provider_id, status, resumable, created_at, updated_at) VALUES "
        "('one', 'p', 's', 1, 0, 0), ('two', 'p', 's', 2, 0, 0), ('neg', 'p', 's', -1, 0, 0), "
        "('zero', 'p', 's', 0, 0, 0)");
    for (const char* id : {"one", "two", "neg"})
        EXPECT_TRUE(load_generation_job(folders, id).value()->resumable) << id;
    EXPECT_FALSE(load_generation_job(folders, "zero").value()->resumable);
}

TEST_F(GenerationJobs, InsertRefusesAnExistingIdAndKeepsTheRow) {
    ASSERT_TRUE(insert_generation_job(folders, full_job("j")));
    GenerationJobRecord again = full_job("j");
    again.status = "failed";
    // The insert neither replaces nor ignores a duplicate: the constraint error comes back behind
    // the step's own prefix.
    EXPECT_EQ(insert_generation_job(folders, again).error(),
              "Failed to insert generation job: UNIQUE constraint failed: ai_generation_jobs.job_id");
    EXPECT_EQ(load_generation_job(folders, "j").value()->status, "running");
}

TEST_F(GenerationJobs, UpdateAndTouchWriteTheirColumnsOnly) {
    ASSERT_TRUE(insert_generation_job(folders, full_job("j")));
    // Both times are set to a small known value, so a write to either column is certain to show.
    exec_jobs("UPDATE ai_generation_jobs SET created_at = 5, updated_at = 5");

    ASSERT_TRUE(touch_generation_job(folders, "j"));
    auto [created, touched] = times("j");
    EXPECT_EQ(created, 5);
    // A clock in seconds would give about 1.7 billion, far below this bound of 1.6 trillion, which
    // corresponds to September 2020 in milliseconds.
    EXPECT_GT(touched, 1'600'000'000'000);  // milliseconds, not seconds
    EXPECT_EQ(load_generation_job(folders, "j").value(), std::optional(full_job("j")));

    // The update overwrites result and error together. Passing nullopt clears the stored "r" to
    // NULL instead of keeping it, while provider, resumable and the task fields stay.
    ASSERT_TRUE(update_generation_job_status(folders, "j", "failed", std::nullopt, "why"));
    auto job = full_job("j");
    job.status = "failed";
    job.result.reset();
    job.error = "why";
    EXPECT_EQ(load_generation_job(folders, "j").value(), std::optional(job));

    // A job id without a row is a success that changes nothing.
    EXPECT_TRUE(update_generation_job_status(folders, "none", "succeeded", "r", std::nullopt));
    EXPECT_TRUE(touch_generation_job(folders, "none"));
    // Neither call may insert a row for the unknown id.
    EXPECT_EQ(texts("SELECT job_id FROM ai_generation_jobs"), std::multiset<std::string>{"j"});
}

TEST_F(GenerationJobs, OpenerSharesTheProjectStepsButNotTheProjectSchema) {
    // A fresh file gets the job table and its indexes, and none of the project store's tables.
    ASSERT_TRUE(open_generation_jobs_db(folders));
    // Opened directly because open() would add the project tables and spoil the list of names.
    auto db = sqlite::Connection::open(database()).value();
    auto query = db.prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name").value();
    std::vector<std::string> names;
    // A failing step ends the loop just as the last row does; the names missing as a result would
    // fail the comparison below.
    while (query.step().value_or(false))
        names.push_back(query.column_text(0).value());
    EXPECT_EQ(names, (std::vector<std::string>{"ai_generation_jobs", "idx_ai_generation_jobs_status",
                                               "idx_ai_generation_jobs_updated_at"}));
    auto journal = db.prepare("PRAGMA journal_mode").value();
    ASSERT_TRUE(journal.step().value_or(false));
    EXPECT_EQ(journal.column_text(0).value(), "wal");

    // Beside the project tables, in the same file.
    open();
    // The project opener has now added its tables to the file, and job rows must still be written
    // and read beside them.
    ASSERT_TRUE(insert_generation_job(folders, full_job("j")));
    EXPECT_TRUE(load_generation_job(folders, "j").value());
}

TEST_F(GenerationJobs, EveryOperationFailsWithTheOpenersText) {
    test_support::write_file(temp.path() / "file", "a file where the data folder must go");
    const StoreFolders blocked{temp.path() / "file" / "appdata", {}};
    const std::string expected = "Failed to create app data dir: Not a directory (os error 20)";
    // Each operation opens the database itself and hands the opener's error on unchanged, without
    // a prefix of its own.
    EXPECT_EQ(open_generation_jobs_db(blocked).error(), expected);
    EXPECT_EQ(insert_generation_job(blocked, full_job("j")).error(), expected);
    EXPECT_EQ(update_generation_job_status(blocked, "j", "failed", {}, {}).error(), expected);
    EXPECT_EQ(touch_generation_job(blocked, "j").error(), expected);
    EXPECT_EQ(load_generation_job(blocked, "j").error(), expected);
    EXPECT_FALSE(std::filesystem::exists(blocked.app_data));

    // A table of that name with another layout is used as it is; what it lacks fails the statement.
    std::filesystem::create_directories(folders.app_data);
    auto db = sqlite::Connection::open(database()).value();
    // This table has the status and updated_at columns that the two indexes need, so the opener
    // succeeds and the failure moves to the statement that uses provider_id.
    ASSERT_TRUE(db.exec("CREATE TABLE ai_generation_jobs (job_id TEXT PRIMARY KEY, status TEXT, updated_at INTEGER)"));
    EXPECT_EQ(load_generation_job(folders, "j").error(),
              "Failed to prepare generation job query: no such column: provider_id");
    EXPECT_EQ(insert_generation_job(folders, full_job("j")).error(),
              "Failed to insert generation job: table ai_generation_jobs has no column named provider_id");
    // Without a status column the index cannot be created, so the opener itself fails now and
    // touch never reaches its own statement.
    ASSERT_TRUE(db.exec("DROP TABLE ai_generation_jobs; CREATE TABLE ai_generation_jobs (job_id TEXT)"));
    EXPECT_EQ(touch_generation_job(folders, "j").error(),
              "Failed to initialize ai_generation_jobs table: no such column: status");
}

}  // namespace
