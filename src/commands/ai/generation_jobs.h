// The generation-job table `ai_generation_jobs` in projects.db: image jobs and their outcome, kept so the
// front end can ask for a job again, also after a restart. Every operation opens its own connection,
// runs one statement and closes it; nothing is cached. Other tables of the file are never touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/json/record.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::ai {

using project_state::StoreFolders;

// One row as read back (the two time columns are not read). Absent texts are NULL in the table; an
// empty text stays an empty text.
struct GenerationJobRecord {
    std::string job_id;
    std::string provider_id;  // "relay", or a provider id of the registry
    std::string status;       // "succeeded" and "failed" are final; any other text is in progress
    bool resumable = false;   // whether the provider can be asked about the job again
    std::optional<std::string> external_task_id;
    std::optional<std::string> external_task_meta_json;
    std::optional<std::string> result;
    std::optional<std::string> error;
    bool operator==(const GenerationJobRecord&) const = default;
};

// A job's status as the front end receives it: all four keys, in this order.
struct ImageJobStatusDto {
    std::string job_id;
    std::string status;
    std::optional<std::string> result;
    std::optional<std::string> error;
};

constexpr auto json_record(json::For<ImageJobStatusDto>) {
    using D = ImageJobStatusDto;
    return json::record<D>("ImageJobStatusDto", json::field("job_id", &D::job_id), json::field("status", &D::status),
                           json::field("result", &D::result), json::field("error", &D::error));
}
inline std::string to_json_text(const ImageJobStatusDto& status) {
    return json::to_compact(status);
}

// open_projects_file, then the table and its two indexes.
Result<sqlite::Connection> open_generation_jobs_db(const StoreFolders& folders);
// "Failed to initialize ai_generation_jobs table: {}".
Status create_generation_jobs_table(const sqlite::Connection& db);

// A plain insert, created_at and updated_at the same current time; an existing job id is refused with
// "Failed to insert generation job: {}".
Status insert_generation_job(const StoreFolders& folders, const GenerationJobRecord& job);
// Sets status, result, error (absent: NULL) and updated_at; a job id without a row changes nothing and
// succeeds. "Failed to update generation job: {}".
Status update_generation_job_status(const StoreFolders& folders, std::string_view job_id, std::string_view status,
                                    const std::optional<std::string>& result, const std::optional<std::string>& error);
// Sets only updated_at. "Failed to touch generation job: {}".
Status touch_generation_job(const StoreFolders& folders, std::string_view job_id);
// The row of the job, or nothing when there is none.
Result<std::optional<GenerationJobRecord>> load_generation_job(const StoreFolders& folders, std::string_view job_id);

ImageJobStatusDto job_status_dto_from_record(const GenerationJobRecord& job);

}  // namespace commands::ai
