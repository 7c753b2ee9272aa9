// Records shaped like the system's own, used by the JSON tests: a project-like record with fifteen
// required and optional fields, a capabilities-like record whose every field has a default, and a
// record that nests the other kinds of member.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace json_test {

// Supplies the sample records that the reading tests fill and compare. Beside each struct stands a
// json_record overload that ties JSON keys to members; it sits in the same namespace, so
// argument-dependent lookup can find it through the type inside json::For. The field list decides
// the keys, the places in the array form and, for required fields, which gap is reported first.
// The defaulted comparisons let a test check a whole record at once.
struct Project {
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
    std::string nodes_json;
    std::string edges_json;
    std::string viewport_json;
    std::string history_json;
    bool operator==(const Project&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<Project>) {
    // Optional members use the same json::field as required ones; the member's type is what lets a
    // key be missing or null. Adding or moving a field changes the array form and the element
    // counts in expected messages.
    return json::record<Project>("Project",
        json::field("id", &Project::id),
        json::field("name", &Project::name),
        json::field("createdAt", &Project::created_at),
        json::field("updatedAt", &Project::updated_at),
        json::field("nodeCount", &Project::node_count),
        json::field("rootPath", &Project::root_path),
        json::field("category", &Project::category),
        json::field("scriptProjectName", &Project::script_project_name),
        json::field("scriptProjectDir", &Project::script_project_dir),
        json::field("comicProjectName", &Project::comic_project_name),
        json::field("comicProjectDir", &Project::comic_project_dir),
        json::field("nodesJson", &Project::nodes_json),
        json::field("edgesJson", &Project::edges_json),
        json::field("viewportJson", &Project::viewport_json),
        json::field("historyJson", &Project::history_json));
}
// clang-format on

struct Capabilities {
    // Tests name these members in designated initializers, which must follow the order of
    // declaration.
    bool push = false;
    std::string events_url;
    std::string ticket_url;
    std::uint64_t heartbeat_interval_seconds = 0;
    std::uint64_t challenge_cache_seconds = 0;
    std::uint64_t offline_grace_seconds = 0;
    bool operator==(const Capabilities&) const = default;
};

// clang-format off
constexpr auto json_record(json::For<Capabilities>) {
    // Each field has a default, so `{}` and `[]` both read as a default-constructed record.
    return json::record<Capabilities>("Capabilities",
        json::field_or_default("push", &Capabilities::push),
        json::field_or_default("events_url", &Capabilities::events_url),
        json::field_or_default("ticket_url", &Capabilities::ticket_url),
        json::field_or_default("heartbeat_interval_seconds", &Capabilities::heartbeat_interval_seconds),
        json::field_or_default("challenge_cache_seconds", &Capabilities::challenge_cache_seconds),
        json::field_or_default("offline_grace_seconds", &Capabilities::offline_grace_seconds));
}
// clang-format on

struct Shot {
    // Tests build shots by position, as in `{"a", 3}`, so the label has to stay first.
    std::string label;
    std::optional<std::uint32_t> seconds;
    bool operator==(const Shot&) const = default;
};

constexpr auto json_record(json::For<Shot>) {
    return json::record<Shot>("Shot", json::field("label", &Shot::label), json::field("seconds", &Shot::seconds));
}

struct Scene {
    std::string title;
    std::vector<Shot> shots;
    std::optional<Shot> cover;
    // Takes any JSON value, null included, but its key must be present.
    json::Value extra;
    // Read from a list of numbers from 0 to 255.
    std::vector<std::uint8_t> thumbnail;
    double ratio = 0;
    bool operator==(const Scene&) const = default;
};

constexpr auto json_record(json::For<Scene>) {
    return json::record<Scene>("Scene", json::field("title", &Scene::title), json::field("shots", &Scene::shots),
                               json::field("cover", &Scene::cover), json::field("extra", &Scene::extra),
                               json::field("thumbnail", &Scene::thumbnail), json::field("ratio", &Scene::ratio));
}

// Shots by free-text name.
struct Reel {
    // Keys come from the text and are kept sorted, which also fixes the order in which the entries
    // are written.
    std::map<std::string, Shot> shots;
    bool operator==(const Reel&) const = default;
};

constexpr auto json_record(json::For<Reel>) {
    return json::record<Reel>("Reel", json::field("shots", &Reel::shots));
}

}  // namespace json_test
