/*
 * Converts command arguments into job and plan records and records into compact JSON, relying on
 * the json_record field lists in the header for the key names.
 */
#include "commands/model_workbench/records.h"

namespace commands::model_workbench {

Result<MwJobRecord> mw_job_from_value(const json::Value& value) {
    return json::from_value<MwJobRecord>(value);
}

Result<MwPlanRecord> mw_plan_from_value(const json::Value& value) {
    return json::from_value<MwPlanRecord>(value);
}

std::string to_json_text(const MwJobRecord& job) {
    return json::to_compact(job);
}

std::string to_json_text(const MwPlanRecord& plan) {
    return json::to_compact(plan);
}

}  // namespace commands::model_workbench
