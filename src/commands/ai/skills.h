// The front end's skill commands: each turns its arguments into one payload for a fixed skill of the
// relay's skill service and passes the relay's reply back whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// The skill road: "请先登录账号。Login required." without a session (nothing sent), "relay server not
// available" when no context can be built, then the signed request's texts.
Result<json::Value> relay_skill_call(const fw::AppHandle& app, std::string_view name, const json::Value& payload);

// A skill command with at most one text argument, sent as the payload member `payload_key`.
struct SimpleSkillCommand {
    std::string_view command;
    std::string_view argument;  // empty: none, the payload is {}
    std::string_view payload_key;
    std::string_view skill;
};

inline constexpr SimpleSkillCommand kSimpleSkillCommands[] = {
    {"skill_list_skills", "", "", "admin_skills"},   {"skill_task_assets", "taskId", "task_id", "task_assets"},
    {"skill_scenes", "skill", "skill", "scenes"},    {"skill_ui", "skill", "skill", "ui"},
    {"skill_status", "taskId", "task_id", "status"}, {"skill_artifacts", "taskId", "task_id", "artifacts"},
};

Result<json::Value> run_simple_skill(const fw::AppHandle& app, const SimpleSkillCommand& command,
                                     const std::optional<std::string>& argument);

// "limit" is sent only from 1 to 200.
Result<json::Value> skill_mytasks(const fw::AppHandle& app, std::optional<std::int64_t> limit);

struct SkillSubmitRequest {
    std::string skill;
    std::string mode;
    json::Value intent;  // any value, null included
    std::optional<std::string> image_model;
    std::optional<std::string> llm_model;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> reference_images;
};

constexpr auto json_record(json::For<SkillSubmitRequest>) {
    using S = SkillSubmitRequest;
    return json::record<S>("SkillSubmitRequest", json::field("skill", &S::skill), json::field("mode", &S::mode),
                           json::field("intent", &S::intent), json::field("imageModel", &S::image_model),
                           json::field("llmModel", &S::llm_model), json::field("projectId", &S::project_id),
                           json::field("referenceImages", &S::reference_images));
}

Result<SkillSubmitRequest> read_skill_submit_request(const json::Value& value);

Result<json::Value> skill_submit(const fw::AppHandle& app, const SkillSubmitRequest& request);

// The arguments of `skill_action`, read in this order.
struct SkillActionArgs {
    std::string action;
    std::string task_id;
    std::optional<std::string> feedback;
    std::optional<std::string> from_step;
    std::optional<json::Value> intent_overrides;
    std::optional<std::string> rerun_step;
    std::optional<json::Value> decisions;
};

// {"action": action, "extra": {"task_id", and each optional member that carries something}}.
json::Value skill_action_payload(const SkillActionArgs& args);

Result<json::Value> skill_action(const fw::AppHandle& app, const SkillActionArgs& args);

}  // namespace commands::ai
