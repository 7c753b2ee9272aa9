// The model workbench's store: tables mw_jobs and mw_plans in projects.db, opened with an opener of
// their own (busy timeout 5000 ms, no temp_store, the folder is never created here). Every statement
// runs on its own, without an explicit transaction.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/model_workbench/records.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::model_workbench {

Result<sqlite::Connection> open_workbench_db(const std::filesystem::path& app_data);

// A project's jobs or plans, most recently updated first.
Result<std::vector<MwJobRecord>> list_mw_jobs(const std::filesystem::path& app_data, std::string_view project_id);
Result<std::vector<MwPlanRecord>> list_mw_plans(const std::filesystem::path& app_data, std::string_view project_id);
// Inserts, or replaces every column but the id of an existing row.
Status upsert_mw_job(const std::filesystem::path& app_data, const MwJobRecord& job);
Status upsert_mw_plan(const std::filesystem::path& app_data, const MwPlanRecord& plan);
// Deleting an id that has no row succeeds.
Status delete_mw_job(const std::filesystem::path& app_data, std::string_view job_id);
Status delete_mw_plan(const std::filesystem::path& app_data, std::string_view plan_id);

}  // namespace commands::model_workbench
