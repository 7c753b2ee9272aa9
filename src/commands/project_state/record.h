// A project as the front end, the database and the project folder know it, and its JSON forms: the
// command form (the `record` argument), the compact reply form and the pretty form of project.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/result.h"

namespace commands::project_state {

// The four canvas texts are JSON documents carried as opaque texts; nothing here parses them.
struct ProjectRecord {
    std::string id;
    std::string name;
    std::int64_t created_at = 0;  // milliseconds since 1970-01-01 UTC
    std::int64_t updated_at = 0;
    std::int64_t node_count = 0;
    // Present (even empty): the project also lives in the folder root_path/id.
    std::optional<std::string> root_path;
    std::optional<std::string> category;
    std::optional<std::string> script_project_name;
    std::optional<std::string> script_project_dir;
    std::optional<std::string> comic_project_name;
    std::optional<std::string> comic_project_dir;
    std::string nodes_json;
    std::string edges_json;
    std::string viewport_json;
    std::string history_json;

    bool has_root_path() const { return root_path.has_value(); }
    friend bool operator==(const ProjectRecord&, const ProjectRecord&) = default;
};

// A project as lists show it: the record without its four canvas texts. Only ever written.
struct ProjectSummary {
    std::string id;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::int64_t node_count = 0;
    std::optional<std::string> root_path;
    std::optional<std::string> category;
    std::optional<std::string> script_project_name;
    std::optional<std::string> script_project_dir;
    std::optional<std::string> comic_project_name;
    std::optional<std::string> comic_project_dir;

    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

constexpr auto json_record(json::For<ProjectRecord>) {
    using R = ProjectRecord;
    return json::record<R>(
        "ProjectRecord", json::field("id", &R::id), json::field("name", &R::name),
        json::field("createdAt", &R::created_at), json::field("updatedAt", &R::updated_at),
        json::field("nodeCount", &R::node_count), json::field("rootPath", &R::root_path),
        json::field("category", &R::category), json::field("scriptProjectName", &R::script_project_name),
        json::field("scriptProjectDir", &R::script_project_dir),
        json::field("comicProjectName", &R::comic_project_name), json::field("comicProjectDir", &R::comic_project_dir),
        json::field("nodesJson", &R::nodes_json), json::field("edgesJson", &R::edges_json),
        json::field("viewportJson", &R::viewport_json), json::field("historyJson", &R::history_json));
}

constexpr auto json_record(json::For<ProjectSummary>) {
    using S = ProjectSummary;
    return json::record<S>(
        "ProjectSummary", json::field("id", &S::id), json::field("name", &S::name),
        json::field("createdAt", &S::created_at), json::field("updatedAt", &S::updated_at),
        json::field("nodeCount", &S::node_count), json::field("rootPath", &S::root_path),
        json::field("category", &S::category), json::field("scriptProjectName", &S::script_project_name),
        json::field("scriptProjectDir", &S::script_project_dir),
        json::field("comicProjectName", &S::comic_project_name), json::field("comicProjectDir", &S::comic_project_dir));
}

// Command form: the already parsed `record` argument.
Result<ProjectRecord> project_record_from_value(const json::Value& value);
// File form: the whole content of a project.json; errors end in " at line {} column {}".
Result<ProjectRecord> deserialize_project_record(std::string_view bytes);

// Compact forms (replies).
std::string serialize_project_record(const ProjectRecord& record);
std::string serialize_project_summary(const ProjectSummary& summary);
// Pretty form: the whole content of project.json, seventeen lines, no line feed at the end.
std::string serialize_project_json(const ProjectRecord& record);

ProjectSummary summary_of(const ProjectRecord& record);

// Reply forms, found by the command registry.
inline std::string to_json_text(const ProjectRecord& record) {
    return serialize_project_record(record);
}
inline std::string to_json_text(const ProjectSummary& summary) {
    return serialize_project_summary(summary);
}

}  // namespace commands::project_state
