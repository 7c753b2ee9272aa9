/*
 * Converts records and summaries to and from JSON through the field lists declared beside the
 * structs, so a key changed there changes the command, reply and file forms together.
 */
#include "commands/project_state/record.h"

namespace commands::project_state {

Result<ProjectRecord> project_record_from_value(const json::Value& value) {
    return json::from_value<ProjectRecord>(value);
}

Result<ProjectRecord> deserialize_project_record(std::string_view bytes) {
    return json::from_text<ProjectRecord>(bytes);
}

std::string serialize_project_record(const ProjectRecord& record) {
    return json::to_compact(record);
}

std::string serialize_project_summary(const ProjectSummary& summary) {
    return json::to_compact(summary);
}

// Must read back through deserialize_project_record to an equal record: settling a leftover file
// compares every field with the row.
std::string serialize_project_json(const ProjectRecord& record) {
    return json::to_pretty(record);
}

// Filled by position, so the order must follow ProjectSummary's declaration; swapping created_at
// and updated_at, both 64-bit integers, would still compile.
ProjectSummary summary_of(const ProjectRecord& record) {
    return {record.id,
            record.name,
            record.created_at,
            record.updated_at,
            record.node_count,
            record.root_path,
            record.category,
            record.script_project_name,
            record.script_project_dir,
            record.comic_project_name,
            record.comic_project_dir};
}

}  // namespace commands::project_state
