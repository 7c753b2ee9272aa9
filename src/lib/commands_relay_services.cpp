// Command rows of the relay services.
#include <utility>

#include "commands/ai/account.h"
#include "commands/ai/model_lists.h"
#include "commands/ai/prompt_templates.h"
#include "commands/ai/relay_push.h"
#include "commands/ai/relay_services.h"
#include "commands/ai/skills.h"
#include "commands/ai/text_generation.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace ai = commands::ai;

// Adapts the command's separate arguments to the single request that `ai::skill_action` takes. The
// parameters have to keep the order of the descriptors in the `skill_action` row, and optional
// ones that weren't sent stay `nullopt`.
Result<json::Value> skill_action_body(const fw::AppHandle& app, std::string action, std::string task_id,
                                      std::optional<std::string> feedback, std::optional<std::string> from_step,
                                      std::optional<json::Value> intent_overrides,
                                      std::optional<std::string> rerun_step, std::optional<json::Value> decisions) {
    // The braces fill the request by position. `feedback`, `from_step` and `rerun_step` share one
    // type, so a changed order could compile and still put a value in the wrong place.
    return ai::skill_action(app, {std::move(action), std::move(task_id), std::move(feedback), std::move(from_step),
                                  std::move(intent_overrides), std::move(rerun_step), std::move(decisions)});
}

// The public model lists: command name and model type.
constexpr std::pair<std::string_view, std::string_view> kModelLists[] = {
    {"get_available_video_models", "video"},
    {"get_available_image_models", "image"},
    {"get_available_text_models", "text"},
};

}  // namespace

// Mixes rows written out singly with rows generated from command tables, which is why it appends
// in steps instead of returning one braced list.
std::vector<CommandSpec> relay_services_commands() {
    std::vector<CommandSpec> rows;
    // One row per table entry, all with the same handler. A further service of this kind is added
    // as an entry in `kSignedServiceCommands`, not as a row here.
    for (const auto& command : ai::kSignedServiceCommands)
        rows.push_back(async_table_row(command, 5, ai::run_signed_service));
    rows.push_back(async("get_device_capabilities", 5, ai::get_device_capabilities, args::app()));
    rows.push_back(async("get_price_info", 5, ai::get_price_info, args::app()));
    rows.push_back(async("check_heartbeat", 5, ai::check_heartbeat, args::app()));

    // All four values are plain text, so only their order ties `email` and `code` to the right
    // parameters.
    rows.push_back(async("register", 5, ai::register_account, args::app(), args::text("username"),
                         args::text("password"), args::text("email"), args::text("code")));
    rows.push_back(async("send_verification", 5, ai::send_verification, args::app(), args::text("email")));
    rows.push_back(async("reset_password", 5, ai::reset_password, args::app(), args::text("email")));
    rows.push_back(async("bind_email", 5, ai::bind_email, args::app(), args::text("email"), args::text("code")));

    rows.push_back(async("get_prompt_templates", 5, ai::get_prompt_templates, args::app()));
    rows.push_back(async("get_agent_output_type", 5, ai::get_agent_output_type, args::app()));
    rows.push_back(async("get_prompt_base_url", 5, ai::get_prompt_base_url, args::app()));
    rows.push_back(async("get_public_agent_templates", 5, ai::get_public_agent_templates, args::app()));
    rows.push_back(async("sync_prompt_template", 5, ai::sync_prompt_template, args::app(), args::text("templateKey"),
                         args::text("name"), args::text("content"), args::text("category")));
    rows.push_back(
        async("delete_prompt_template", 5, ai::delete_prompt_template, args::app(), args::text("templateKey")));

    rows.push_back(async("relay_protocol", 5, ai::relay_protocol, args::app()));
    rows.push_back(async("relay_stream_ticket", 5, ai::relay_stream_ticket, args::app()));
    // The ticket comes from the caller as an argument; this row does not fetch one itself.
    rows.push_back(async("relay_open_stream", 5, ai::relay_open_stream, args::app(), args::text("ticket")));

    rows.push_back(async("get_model_switches", 5, ai::get_model_switches, args::app(), args::text("modelType")));
    for (const auto& [command, type] : kModelLists) {
        // The lambda copies both string views, and the literals they point to last as long as the
        // program. For the first entry the row calls `get_available_models(app,
        // "get_available_video_models", "video")`.
        rows.push_back(async(
            command, 5,
            [command, type](const fw::AppHandle& app) { return ai::get_available_models(app, command, type); },
            args::app()));
    }

    rows.push_back(async("generate_text", 5, ai::generate_text, args::app(),
                         args::record<ai::GenerateTextRequestDto>("request", ai::read_generate_text_request)));
    // Uses the same request reader as `generate_text`, so both accept the same `request` object;
    // the streaming form also needs a `jobId`.
    rows.push_back(async("generate_text_stream", 5, ai::generate_text_stream, args::app(), args::text("jobId"),
                         args::record<ai::GenerateTextRequestDto>("request", ai::read_generate_text_request)));
    // The loop variable has to be a reference. The handler below captures `command` by reference
    // and runs long after the loop, so it must refer to the table's entry; a copy made for each
    // pass would be gone by then.
    for (const auto& command : ai::kUsageLogCommands) {
        rows.push_back(async(
            command.command, 5,
            [&command](const fw::AppHandle& app, ai::UsageQueryParams params) {
                // The table entry is passed along with the query, which lets one function serve
                // every usage log command.
                return ai::run_usage_logs(app, command, params);
            },
            args::app(), args::record<ai::UsageQueryParams>("params", ai::read_usage_query_params)));
    }

    // Generated like the signed services: the entries differ, the handler is shared.
    for (const auto& command : ai::kSimpleSkillCommands)
        rows.push_back(async_table_row(command, 5, ai::run_simple_skill));
    rows.push_back(async("skill_mytasks", 5, ai::skill_mytasks, args::app(), args::opt_i64("limit")));
    rows.push_back(async("skill_submit", 5, ai::skill_submit, args::app(),
                         args::record<ai::SkillSubmitRequest>("request", ai::read_skill_submit_request)));
    // The order here is that of `skill_action_body`: `fromStep`, for example, is the fifth
    // descriptor and fills the fifth parameter, `from_step`.
    rows.push_back(async("skill_action", 5, skill_action_body, args::app(), args::text("action"), args::text("taskId"),
                         args::opt_text("feedback"), args::opt_text("fromStep"), args::opt_json("intentOverrides"),
                         args::opt_text("rerunStep"), args::opt_json("decisions")));
    return rows;
}

}  // namespace app_lib
