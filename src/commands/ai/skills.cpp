/*
 * Turns each skill command's arguments into a JSON payload and sends it through relay_skill_call,
 * which holds the login gate and names the skill. Payloads are built before that gate is reached,
 * which is harmless because building them has no effect outside the function. Optional arguments
 * that are absent are left out of the payload, not sent as null.
 */
#include "commands/ai/skills.h"

#include "commands/ai/relay_generation.h"
#include "core/text.h"
#include "relay/client_context.h"
#include "relay/skill_call.h"

namespace commands::ai {
namespace {

// Given and not blank once Unicode white space is trimmed; sent as received.
bool carries_text(const std::optional<std::string>& value) {
    return value && !text::trim(*value).empty();
}

}  // namespace

Result<json::Value> relay_skill_call(const fw::AppHandle& app, std::string_view name, const json::Value& payload) {
    auto context = TRY(generation_context(app, "请先登录账号。Login required."));
    return relay::relay_skill_request(context, name, payload);
}

// The row picks both the member name and the skill: "skill_status" with "42" sends {"task_id":
// "42"} to "status".
Result<json::Value> run_simple_skill(const fw::AppHandle& app, const SimpleSkillCommand& command,
                                     const std::optional<std::string>& argument) {
    json::Value payload = json::Value::object();
    if (!command.payload_key.empty() && argument)
        payload[command.payload_key] = *argument;
    return relay_skill_call(app, command.skill, payload);
}

Result<json::Value> skill_mytasks(const fw::AppHandle& app, std::optional<std::int64_t> limit) {
    json::Value payload = json::Value::object();
    // A limit outside the range is dropped, not clamped or refused: 200 is sent, while 0 and 201
    // go out as {}.
    if (limit && *limit >= 1 && *limit <= 200)
        payload["limit"] = *limit;
    return relay_skill_call(app, "mytasks", payload);
}

// The incoming names are those of json_record, such as "imageModel"; skill_submit writes the
// relay's "image_model". A new member has to be added in both places.
Result<SkillSubmitRequest> read_skill_submit_request(const json::Value& value) {
    return json::from_value<SkillSubmitRequest>(value);
}

Result<json::Value> skill_submit(const fw::AppHandle& app, const SkillSubmitRequest& request) {
    json::Value payload = {{"skill", request.skill}, {"mode", request.mode}, {"intent", request.intent}};
    // These tests look only at presence, so an empty string or empty list that was given is still
    // sent, unlike in skill_action_payload.
    if (request.image_model)
        payload["image_model"] = *request.image_model;
    if (request.llm_model)
        payload["llm_model"] = *request.llm_model;
    if (request.project_id)
        payload["project_id"] = *request.project_id;
    if (request.reference_images)
        payload["reference_images"] = *request.reference_images;
    return relay_skill_call(app, "submit", payload);
}

// The optional members go inside "extra", beside the task id, and one that is blank, empty or of
// the wrong JSON type is dropped silently. Action "a" with task "7", feedback "  " and decisions
// [] gives {"action": "a", "extra": {"task_id": "7"}}.
json::Value skill_action_payload(const SkillActionArgs& args) {
    json::Value extra = {{"task_id", args.task_id}};
    if (carries_text(args.feedback))
        extra["feedback"] = *args.feedback;
    // The type is tested before emptiness because a given value can be any JSON; null or an object
    // is left out.
    if (args.decisions && args.decisions->is_array() && !args.decisions->empty())
        extra["decisions"] = *args.decisions;
    if (carries_text(args.from_step))
        extra["from_step"] = *args.from_step;
    if (carries_text(args.rerun_step))
        extra["rerun_step"] = *args.rerun_step;
    if (args.intent_overrides && args.intent_overrides->is_object() && !args.intent_overrides->empty())
        extra["intent_overrides"] = *args.intent_overrides;
    return json::Value{{"action", args.action}, {"extra", std::move(extra)}};
}

Result<json::Value> skill_action(const fw::AppHandle& app, const SkillActionArgs& args) {
    return relay_skill_call(app, "action", skill_action_payload(args));
}

}  // namespace commands::ai
