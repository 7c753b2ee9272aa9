#include "jimeng/operation_commands.h"

#include <fmt/format.h>

#include "core/text.h"
#include "jimeng/arguments.h"
#include "jimeng/ledger_updates.h"

namespace jimeng {
namespace {

// "operation", the verb and the trimmed submission identifier. The identifier stands where the tool
// reads options, so one that looks like an option is refused.
std::expected<OperationCall, JimengError> operation_args(const char* verb, const std::string& raw_submit_id) {
    std::string submit_id(text::trim(raw_submit_id));
    if (submit_id.empty())
        return refuse("submitId不能为空");
    if (looks_like_option(submit_id))
        return refuse("submitId 不能以 - 开头");
    return OperationCall{ToolCall{{"operation", verb, submit_id}, kToolSecs}, submit_id};
}

// A finished operation's final status into its record, when it has one; best effort, never creating one.
void record_terminal_status(const json::Value& data, const std::string& submit_id, const JimengPaths& paths,
                            const JimengSettings& settings) {
    if (auto status = operation_terminal_status(data))
        (void)ledger_set_status(paths.ledger_path(), submit_id, std::move(*status), *settings.clock);
}

}  // namespace

std::expected<OperationCall, JimengError> operation_get_call(const OperationGetParams& params) {
    auto operation = TRY(operation_args("status", params.submit_id));
    add_given(operation.call.args, "--project-id", params.project_id);
    return operation;
}

std::expected<OperationCall, JimengError> operation_wait_call(const OperationWaitParams& params) {
    auto operation = TRY(operation_args("wait", params.submit_id));
    const std::uint64_t timeout = clamp_wait(params.timeout_secs, 600, 3600);
    const std::uint64_t interval = clamp_wait(params.interval_secs, 5, 60);
    auto& args = operation.call.args;
    args.insert(args.end(), {"--timeout", fmt::format("{}s", timeout), "--interval", fmt::format("{}s", interval)});
    add_given(args, "--project-id", params.project_id);
    operation.call.timeout_secs = timeout + kWaitMarginSecs;
    return operation;
}

Outcome operation_get(const OperationCall& call, const JimengPaths& paths, const JimengSettings& settings) {
    json::Value data = TRY(run_call(call.call, paths, settings));
    record_terminal_status(data, call.submit_id, paths, settings);
    return data;
}

Outcome operation_wait(const OperationCall& call, const JimengPaths& paths, const JimengSettings& settings) {
    Outcome outcome = run_call(call.call, paths, settings);
    if (outcome) {
        record_terminal_status(*outcome, call.submit_id, paths, settings);
        return outcome;
    }
    // Looked at before the time-out is mapped, so a run that outlived its limit leaves the record alone.
    if (std::holds_alternative<Recoverable>(outcome.error().detail))
        (void)ledger_mark_recoverable(paths.ledger_path(), call.submit_id, outcome.error(), *settings.clock);
    return std::unexpected(map_wait_timeout_error(std::move(outcome.error()), call.submit_id));
}

Result<json::Value> jimeng_operation_get(const fw::AppHandle& app, const OperationGetParams& params) {
    return reply_checked(app, operation_get_call(params), operation_get);
}

Result<json::Value> jimeng_operation_wait(const fw::AppHandle& app, const OperationWaitParams& params) {
    return reply_checked(app, operation_wait_call(params), operation_wait);
}

}  // namespace jimeng
