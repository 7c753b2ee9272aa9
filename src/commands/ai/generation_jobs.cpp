/*
 * Stores generation jobs in an SQLite table and reads them back. Each job operation gets its
 * connection from open_generation_jobs_db, which creates the table when needed, then prepares,
 * binds and runs its statement. The row helpers return bare errors, and the public functions add
 * the prefix that names the operation; errors from opening the database pass through without that
 * prefix. No transaction spans two operations, so a caller that loads and then updates must expect
 * the row to have changed in between.
 */
#include "commands/ai/generation_jobs.h"

#include <algorithm>

#include "commands/project_state/database.h"
#include "core/clock.h"

namespace commands::ai {
namespace {

// This runs at every open, so each statement needs IF NOT EXISTS. For the same reason a column
// added here would not reach a table that already exists.
constexpr const char* kDefinition = R"sql(
CREATE TABLE IF NOT EXISTS ai_generation_jobs (
    job_id TEXT PRIMARY KEY,
    provider_id TEXT NOT NULL,
    status TEXT NOT NULL,
    resumable INTEGER NOT NULL DEFAULT 0,
    external_task_id TEXT,
    external_task_meta_json TEXT,
    result TEXT,
    error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ai_generation_jobs_status ON ai_generation_jobs(status);
CREATE INDEX IF NOT EXISTS idx_ai_generation_jobs_updated_at ON ai_generation_jobs(updated_at DESC);
)sql";

// The placeholder numbers are the positions bound in insert_row, so both must change together.
// There is no conflict clause: the primary key rejects a second row with the same job_id.
constexpr std::string_view kInsert =
    "INSERT INTO ai_generation_jobs (job_id, provider_id, status, resumable, external_task_id, "
    "external_task_meta_json, result, error, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// Result and error are overwritten even when the new value is NULL, while provider, resumable
// flag, task columns and created_at stay as inserted.
constexpr std::string_view kUpdate =
    "UPDATE ai_generation_jobs SET status = ?1, result = ?2, error = ?3, updated_at = ?4 WHERE job_id = ?5";
constexpr std::string_view kTouch = "UPDATE ai_generation_jobs SET updated_at = ?1 WHERE job_id = ?2";
// read_job reads these columns by position, counted from 0, so the order here must match it.
constexpr std::string_view kLoad =
    "SELECT job_id, provider_id, status, resumable, external_task_id, external_task_meta_json, result, error "
    "FROM ai_generation_jobs WHERE job_id = ?1 LIMIT 1";

// Milliseconds since 1970-01-01 UTC; a clock set before then writes 0.
std::int64_t write_time() {
    return std::max<std::int64_t>(0, core::system_clock().now_ms());
}

Result<GenerationJobRecord> read_job(const sqlite::Statement& row) {
    GenerationJobRecord job;
    job.job_id = TRY(row.column_text(0));
    job.provider_id = TRY(row.column_text(1));
    job.status = TRY(row.column_text(2));
    // Any nonzero integer reads as true, though insert_row writes just 1 or 0.
    job.resumable = TRY(row.column_i64(3)) != 0;
    job.external_task_id = TRY(row.column_optional_text(4));
    job.external_task_meta_json = TRY(row.column_optional_text(5));
    job.result = TRY(row.column_optional_text(6));
    job.error = TRY(row.column_optional_text(7));
    return job;
}

Status insert_row(const sqlite::Connection& db, const GenerationJobRecord& job) {
    auto statement = TRY(db.prepare(kInsert));
    TRY(statement.bind(1, std::string_view(job.job_id)));
    TRY(statement.bind(2, std::string_view(job.provider_id)));
    TRY(statement.bind(3, std::string_view(job.status)));
    TRY(statement.bind(4, std::int64_t{job.resumable ? 1 : 0}));
    TRY(statement.bind(5, job.external_task_id));
    TRY(statement.bind(6, job.external_task_meta_json));
    TRY(statement.bind(7, job.result));
    TRY(statement.bind(8, job.error));
    // The clock is read once for both columns; two reads could straddle a millisecond and make a
    // new row look updated.
    const std::int64_t now = write_time();
    TRY(statement.bind(9, now));
    TRY(statement.bind(10, now));
    return statement.run();
}

Status update_row(const sqlite::Connection& db, std::string_view job_id, std::string_view status,
                  const std::optional<std::string>& result, const std::optional<std::string>& error) {
    auto statement = TRY(db.prepare(kUpdate));
    TRY(statement.bind(1, status));
    TRY(statement.bind(2, result));
    TRY(statement.bind(3, error));
    TRY(statement.bind(4, write_time()));
    TRY(statement.bind(5, job_id));
    return statement.run();
}

Status touch_row(const sqlite::Connection& db, std::string_view job_id) {
    auto statement = TRY(db.prepare(kTouch));
    TRY(statement.bind(1, write_time()));
    TRY(statement.bind(2, job_id));
    return statement.run();
}

}  // namespace

Status create_generation_jobs_table(const sqlite::Connection& db) {
    return map_error(db.exec(kDefinition), prefix("Failed to initialize ai_generation_jobs table: "));
}

Result<sqlite::Connection> open_generation_jobs_db(const StoreFolders& folders) {
    auto db = TRY(project_state::open_projects_file(folders));
    TRY(create_generation_jobs_table(db));
    return db;
}

Status insert_generation_job(const StoreFolders& folders, const GenerationJobRecord& job) {
    auto db = TRY(open_generation_jobs_db(folders));
    return map_error(insert_row(db, job), prefix("Failed to insert generation job: "));
}

Status update_generation_job_status(const StoreFolders& folders, std::string_view job_id, std::string_view status,
                                    const std::optional<std::string>& result, const std::optional<std::string>& error) {
    auto db = TRY(open_generation_jobs_db(folders));
    return map_error(update_row(db, job_id, status, result, error), prefix("Failed to update generation job: "));
}

Status touch_generation_job(const StoreFolders& folders, std::string_view job_id) {
    auto db = TRY(open_generation_jobs_db(folders));
    return map_error(touch_row(db, job_id), prefix("Failed to touch generation job: "));
}

Result<std::optional<GenerationJobRecord>> load_generation_job(const StoreFolders& folders, std::string_view job_id) {
    auto db = TRY(open_generation_jobs_db(folders));
    auto query = TRY(map_error(db.prepare(kLoad), prefix("Failed to prepare generation job query: ")));
    // The lambda gathers bind, step and read errors into one Result, so the single map_error below
    // prefixes them all. A bare TRY in the outer function would return the error without the
    // prefix.
    auto load = [&]() -> Result<std::optional<GenerationJobRecord>> {
        TRY(query.bind(1, job_id));
        // A missing row is a success without a value, not an error. One step is enough because
        // job_id is the primary key.
        if (!TRY(query.step()))
            return std::nullopt;
        return TRY(read_job(query));
    };
    return map_error(load(), prefix("Failed to load generation job: "));
}

// Provider id, resumable flag and task fields are left out; the status text passes through
// unchanged.
ImageJobStatusDto job_status_dto_from_record(const GenerationJobRecord& job) {
    return {job.job_id, job.status, job.result, job.error};
}

}  // namespace commands::ai
