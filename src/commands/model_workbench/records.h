// The model workbench's jobs and plans as the front end sends and lists them. The back end keeps
// them as they are: dataJson is the front end's whole object, opaque here.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/record.h"
#include "core/result.h"

namespace commands::model_workbench {

struct MwJobRecord {
    std::string id;
    std::string project_id;
    std::string mode;  // "ecom" or "film" as the main window writes it
    std::string status;
    std::string name;
    std::string data_json;
    std::int64_t created_at = 0;  // milliseconds since 1970-01-01 UTC, set by the front end
    std::int64_t updated_at = 0;  // the list order

    friend bool operator==(const MwJobRecord&, const MwJobRecord&) = default;
};

struct MwPlanRecord {
    std::string id;
    std::string project_id;
    std::string mode;
    std::string name;
    std::string data_json;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    friend bool operator==(const MwPlanRecord&, const MwPlanRecord&) = default;
};

constexpr auto json_record(json::For<MwJobRecord>) {
    using R = MwJobRecord;
    return json::record<R>("MwJobRecord", json::field("id", &R::id), json::field("projectId", &R::project_id),
                           json::field("mode", &R::mode), json::field("status", &R::status),
                           json::field("name", &R::name), json::field("dataJson", &R::data_json),
                           json::field("createdAt", &R::created_at), json::field("updatedAt", &R::updated_at));
}

constexpr auto json_record(json::For<MwPlanRecord>) {
    using R = MwPlanRecord;
    return json::record<R>("MwPlanRecord", json::field("id", &R::id), json::field("projectId", &R::project_id),
                           json::field("mode", &R::mode), json::field("name", &R::name),
                           json::field("dataJson", &R::data_json), json::field("createdAt", &R::created_at),
                           json::field("updatedAt", &R::updated_at));
}

// Command-form readers of the `job` and `plan` arguments.
Result<MwJobRecord> mw_job_from_value(const json::Value& value);
Result<MwPlanRecord> mw_plan_from_value(const json::Value& value);

// Reply forms, found by the command registry.
std::string to_json_text(const MwJobRecord& job);
std::string to_json_text(const MwPlanRecord& plan);

}  // namespace commands::model_workbench
