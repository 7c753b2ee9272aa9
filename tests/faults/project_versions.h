// Versions of one rooted project, p1, as tarnis-headless saves and reads them: a test compares every read
// with the versions it saved, so that a mix of two (one's name over another's canvas) shows.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/project_state/record.h"
#include "support/build_paths.h"
#include "support/headless_runner.h"
#include "support/temp_dir.h"

namespace commands::project_state {

// How a failed comparison shows a version: its name, and which version's canvas and viewport it holds.
inline void PrintTo(const ProjectRecord& record, std::ostream* out) {
    *out << record.name << " with canvas " << record.nodes_json.substr(2, 1) << " and viewport "
         << record.viewport_json;
}

}  // namespace commands::project_state

namespace project_versions {

using commands::project_state::ProjectRecord;

inline nlohmann::json save_of(const ProjectRecord& record) {
    return test_support::invoke("upsert_project_record",
                                {{"record", nlohmann::json::parse(serialize_project_record(record))}});
}

inline const nlohmann::json kRead = test_support::invoke("get_project_record", {{"projectId", "p1"}});

// Version N of project p1: every field that a save carries differs from one version to the next, and the
// canvas is large enough to take many pages of the database and several writes of the file.
inline ProjectRecord version(const std::string& root, int n) {
    ProjectRecord record;
    record.id = "p1";
    record.name = "v" + std::to_string(n);
    record.created_at = 1000;
    record.updated_at = n;
    record.node_count = n % 7;
    record.root_path = root;
    record.category = n % 2 ? std::optional<std::string>("odd") : std::nullopt;
    record.nodes_json = "[\"" + std::string(64 * 1024, static_cast<char>('a' + n % 26)) + "\"]";
    record.edges_json = "[" + std::to_string(n) + "]";
    record.viewport_json = R"({"zoom":)" + std::to_string(n) + "}";
    record.history_json = "{}";
    return record;
}

// The version number of a record that is wholly some version; nothing for anything else.
inline std::optional<int> version_number(const ProjectRecord& record, const std::string& root) {
    if (!record.name.starts_with("v"))
        return std::nullopt;
    const int n = std::stoi(record.name.substr(1));
    return record == version(root, n) ? std::optional(n) : std::nullopt;
}

// The project as a reply of get_project_record gives it; nothing for a failure or no project.
inline std::optional<ProjectRecord> record_of(const nlohmann::json& reply) {
    EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);
    if (reply["ok"] != true || reply["value"].is_null())
        return std::nullopt;
    auto record = commands::project_state::project_record_from_value(reply["value"]);
    EXPECT_TRUE(record) << record.error();
    return record ? std::optional(*record) : std::nullopt;
}

inline std::vector<nlohmann::json> replies_of(const test_support::HeadlessRunner& runner,
                                              const std::vector<nlohmann::json>& invokes) {
    auto ran = runner.run(invokes);
    EXPECT_EQ(ran.replies().size(), invokes.size()) << ran.stderr_text;
    auto replies = ran.replies();
    replies.resize(invokes.size());
    return replies;
}

// p1's project.json as a record; nothing when there is none.
inline std::optional<ProjectRecord> project_file(const std::string& root) {
    const std::filesystem::path file = std::filesystem::path(root) / "p1" / "project.json";
    if (!std::filesystem::exists(file))
        return std::nullopt;
    auto stored = commands::project_state::deserialize_project_record(test_support::read_file(file));
    EXPECT_TRUE(stored) << stored.error();
    return stored ? std::optional(*stored) : std::nullopt;
}

// Every later run of the runner has kill-at-call (kill_at_call.c) preloaded, set by `variables` (one of
// them absent: not set); kill_at_call_off() takes it away again.
inline void preload_kill_at_call(test_support::HeadlessRunner& runner,
                                 const std::vector<std::pair<std::string, std::optional<std::string>>>& variables) {
    const std::string preload = (test_support::build_dir() / "kill-at-call.so").string();
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    runner.set_env("LD_PRELOAD", preload);
    for (const auto& [name, value] : variables)
        runner.set_env(name, value);
    // The sanitizers' runtime takes second place behind the preloaded library.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    runner.set_env("ASAN_OPTIONS", std::string(asan_options ? asan_options : "") + (asan_options ? ":" : "") +
                                       "verify_asan_link_order=0");
}

inline void kill_at_call_off(test_support::HeadlessRunner& runner) {
    for (const char* name : {"LD_PRELOAD", "TARNIS_KILL_AT", "TARNIS_KILL_ARMED_BY", "TARNIS_CALL_TRACE"})
        runner.set_env(name, std::nullopt);
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    runner.set_env("ASAN_OPTIONS", asan_options ? std::optional<std::string>(asan_options) : std::nullopt);
}

// The names in p1's folder.
inline std::vector<std::string> names_in_project_folder(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "p1"))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace project_versions
