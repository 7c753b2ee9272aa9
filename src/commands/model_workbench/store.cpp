/*
 * Stores workbench jobs and plans in two tables of projects.db, opening a fresh connection for
 * each call. Writes and deletes go through open_workbench_db, which also sets the journal mode and
 * creates the tables; lists go through open_workbench_db_to_read, which can fall back to reading
 * the file as it is. The list and upsert templates hold the flow common to both record types and
 * take the SQL, the error prefixes and a row reader or binder as arguments. The first failing step
 * ends a call.
 */
#include "commands/model_workbench/store.h"

#include <string_view>

namespace commands::model_workbench {
namespace {

// Runs on every open that may write, so each statement must tolerate objects that already exist.
// For the same reason a column added here does not reach a table created earlier.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS mw_jobs (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    mode TEXT NOT NULL,
    status TEXT NOT NULL,
    name TEXT NOT NULL,
    data_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_mw_jobs_project_id ON mw_jobs(project_id);
CREATE INDEX IF NOT EXISTS idx_mw_jobs_updated_at ON mw_jobs(updated_at DESC);
CREATE TABLE IF NOT EXISTS mw_plans (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    mode TEXT NOT NULL,
    name TEXT NOT NULL,
    data_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_mw_plans_project_id ON mw_plans(project_id);
)sql";

// read_job picks columns by position, so the order here and the indexes there must change
// together. Rows with equal updated_at come in no defined order.
constexpr const char* kListJobs =
    "SELECT id, project_id, mode, status, name, data_json, created_at, updated_at\n"
    "FROM mw_jobs\n"
    "WHERE project_id = ?1\n"
    "ORDER BY updated_at DESC";
constexpr const char* kListPlans =
    "SELECT id, project_id, mode, name, data_json, created_at, updated_at\n"
    "FROM mw_plans\n"
    "WHERE project_id = ?1\n"
    "ORDER BY updated_at DESC";
// An existing id is updated in place, with excluded standing for the row that could not be
// inserted. All other columns are overwritten, created_at too, and a different project_id moves
// the job to that project.
constexpr const char* kUpsertJob =
    "INSERT INTO mw_jobs (id, project_id, mode, status, name, data_json, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "project_id = excluded.project_id,\n"
    "mode = excluded.mode,\n"
    "status = excluded.status,\n"
    "name = excluded.name,\n"
    "data_json = excluded.data_json,\n"
    "created_at = excluded.created_at,\n"
    "updated_at = excluded.updated_at";
// bind_plan fills ?1 to ?7 in the order of this column list.
constexpr const char* kUpsertPlan =
    "INSERT INTO mw_plans (id, project_id, mode, name, data_json, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "project_id = excluded.project_id,\n"
    "mode = excluded.mode,\n"
    "name = excluded.name,\n"
    "data_json = excluded.data_json,\n"
    "created_at = excluded.created_at,\n"
    "updated_at = excluded.updated_at";

// Columns count from 0 in the order of kListJobs. A column that fails to read ends the function,
// so no half-filled record gets out.
Result<MwJobRecord> read_job(const sqlite::Statement& row) {
    MwJobRecord job;
    job.id = TRY(row.column_text(0));
    job.project_id = TRY(row.column_text(1));
    job.mode = TRY(row.column_text(2));
    job.status = TRY(row.column_text(3));
    job.name = TRY(row.column_text(4));
    job.data_json = TRY(row.column_text(5));
    job.created_at = TRY(row.column_i64(6));
    job.updated_at = TRY(row.column_i64(7));
    return job;
}

// Plans have no status, so from name on each index is one lower than in read_job: name is 3 here
// and 4 there.
Result<MwPlanRecord> read_plan(const sqlite::Statement& row) {
    MwPlanRecord plan;
    plan.id = TRY(row.column_text(0));
    plan.project_id = TRY(row.column_text(1));
    plan.mode = TRY(row.column_text(2));
    plan.name = TRY(row.column_text(3));
    plan.data_json = TRY(row.column_text(4));
    plan.created_at = TRY(row.column_i64(5));
    plan.updated_at = TRY(row.column_i64(6));
    return plan;
}

// Parameters count from 1 while result columns count from 0, so status is bound as 4 but read as
// column 3.
Status bind_job(sqlite::Statement& statement, const MwJobRecord& job) {
    TRY(statement.bind(1, std::string_view(job.id)));
    TRY(statement.bind(2, std::string_view(job.project_id)));
    TRY(statement.bind(3, std::string_view(job.mode)));
    TRY(statement.bind(4, std::string_view(job.status)));
    TRY(statement.bind(5, std::string_view(job.name)));
    TRY(statement.bind(6, std::string_view(job.data_json)));
    TRY(statement.bind(7, job.created_at));
    return statement.bind(8, job.updated_at);
}

// Without a status the name takes parameter 4, and updated_at ends at 7 instead of 8.
Status bind_plan(sqlite::Statement& statement, const MwPlanRecord& plan) {
    TRY(statement.bind(1, std::string_view(plan.id)));
    TRY(statement.bind(2, std::string_view(plan.project_id)));
    TRY(statement.bind(3, std::string_view(plan.mode)));
    TRY(statement.bind(4, std::string_view(plan.name)));
    TRY(statement.bind(5, std::string_view(plan.data_json)));
    TRY(statement.bind(6, plan.created_at));
    return statement.bind(7, plan.updated_at);
}

// What sets one listing apart from the other. The callers fill it by position and all members have
// the same type, so a swapped pair would still compile.
struct ListTexts {
    // Looked up before the query is prepared.
    const char* table;
    const char* sql;
    // Error prefix for the table lookup as well as for preparing.
    const char* prepare;
    // Error prefix for binding the project id.
    const char* query;
    // Error prefix for stepping to a row and for reading its columns.
    const char* row;
};

constexpr std::string_view kLogTarget = "app_lib::commands::model_workbench";

// The lists are read where no write can be made (a full disk, a data folder that cannot be written) from
// projects.db as it lies.
Result<sqlite::Connection> open_workbench_db_to_read(const std::filesystem::path& app_data) {
    auto usual = open_workbench_db(app_data);
    // An empty folder gives no path to fall back to, so that error goes back unchanged.
    if (usual || app_data.empty())
        return usual;
    return sqlite::or_open_to_read(std::move(usual), app_data / "projects.db", kLogTarget);
}

template <typename Record>
Result<std::vector<Record>> list(const std::filesystem::path& app_data, std::string_view project_id,
                                 const ListTexts& texts, Result<Record> (*read)(const sqlite::Statement&)) {
    auto db = TRY(open_workbench_db_to_read(app_data));
    // The read fallback does not run kSchema, so the table may be missing; that means nothing has
    // been saved, and the answer is an empty list instead of a prepare error.
    if (!TRY(map_error(db.has_table(texts.table), prefix(texts.prepare))))
        return std::vector<Record>{};
    auto query = TRY(map_error(db.prepare(texts.sql), prefix(texts.prepare)));
    TRY(map_error(query.bind(1, project_id), prefix(texts.query)));
    std::vector<Record> records;
    // step yields false after the last row. One unreadable row fails the whole list, so callers
    // never get a silently shortened one.
    while (TRY(map_error(query.step(), prefix(texts.row))))
        records.push_back(TRY(map_error(read(query), prefix(texts.row))));
    return records;
}

template <typename Record>
Status upsert(const std::filesystem::path& app_data, const Record& record, const char* sql, const char* failure,
              Status (*bind)(sqlite::Statement&, const Record&)) {
    // db is declared before the statement and therefore destroyed after it, which a prepared
    // statement needs of its connection.
    auto db = TRY(open_workbench_db(app_data));
    auto statement = TRY(map_error(db.prepare(sql), prefix(failure)));
    TRY(map_error(bind(statement, record), prefix(failure)));
    // A single statement outside an explicit transaction commits on its own, so a record is saved
    // whole or not at all.
    return map_error(statement.run(), prefix(failure));
}

Status remove(const std::filesystem::path& app_data, std::string_view id, const char* sql, const char* failure) {
    // This open creates missing tables, so deleting from a new database does not fail for want of
    // one.
    auto db = TRY(open_workbench_db(app_data));
    auto statement = TRY(map_error(db.prepare(sql), prefix(failure)));
    TRY(map_error(statement.bind(1, id), prefix(failure)));
    // A DELETE that matches no row is no error in SQLite, so removing an unknown id succeeds.
    return map_error(statement.run(), prefix(failure));
}

}  // namespace

Result<sqlite::Connection> open_workbench_db(const std::filesystem::path& app_data) {
    // An empty path joined with the file name would be relative and open projects.db in the
    // working directory.
    if (app_data.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no application data folder is known"));
    // The folder is not created here: without it the open fails, and nothing is left behind.
    auto db = TRY(map_error(sqlite::Connection::open(app_data / "projects.db"), prefix("Failed to open SQLite DB: ")));
    // WAL is recorded in the database file and lets readers go on during a write. Switching to it
    // needs write access, one reason the lists have another way in.
    TRY(map_error(db.exec("PRAGMA journal_mode = 'WAL'"), prefix("Failed to set journal_mode=WAL: ")));
    // Belongs to the connection, not the file, so it is set on each open. Under WAL, NORMAL can
    // lose the latest commits in a power cut but does not corrupt the database.
    TRY(map_error(db.exec("PRAGMA synchronous = 'NORMAL'"), prefix("Failed to set synchronous=NORMAL: ")));
    TRY(map_error(db.exec(kSchema), prefix("Failed to initialize model workbench tables: ")));
    return db;
}

// A project without jobs gives an empty list, not an error.
Result<std::vector<MwJobRecord>> list_mw_jobs(const std::filesystem::path& app_data, std::string_view project_id) {
    return list<MwJobRecord>(app_data, project_id,
                             {"mw_jobs", kListJobs, "Failed to prepare mw_jobs query: ", "Failed to query mw_jobs: ",
                              "Failed to read mw_job row: "},
                             read_job);
}

Result<std::vector<MwPlanRecord>> list_mw_plans(const std::filesystem::path& app_data, std::string_view project_id) {
    return list<MwPlanRecord>(app_data, project_id,
                              {"mw_plans", kListPlans, "Failed to prepare mw_plans query: ",
                               "Failed to query mw_plans: ", "Failed to read mw_plan row: "},
                              read_plan);
}

// The record type is deduced from both job and bind_job, so a binder for the other type does not
// compile.
Status upsert_mw_job(const std::filesystem::path& app_data, const MwJobRecord& job) {
    return upsert(app_data, job, kUpsertJob, "Failed to upsert mw_job: ", bind_job);
}

Status upsert_mw_plan(const std::filesystem::path& app_data, const MwPlanRecord& plan) {
    return upsert(app_data, plan, kUpsertPlan, "Failed to upsert mw_plan: ", bind_plan);
}

Status delete_mw_job(const std::filesystem::path& app_data, std::string_view job_id) {
    return remove(app_data, job_id, "DELETE FROM mw_jobs WHERE id = ?1", "Failed to delete mw_job: ");
}

// Matches on the id alone, whichever project the plan belongs to.
Status delete_mw_plan(const std::filesystem::path& app_data, std::string_view plan_id) {
    return remove(app_data, plan_id, "DELETE FROM mw_plans WHERE id = ?1", "Failed to delete mw_plan: ");
}

}  // namespace commands::model_workbench
