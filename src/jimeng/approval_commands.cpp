/*
 * Builds the tool calls that price canvas nodes and approve their charge, and runs them. Both
 * builders share node_args and refuse bad input before any tool is started. A quote ends with the
 * tool's answer, whereas a confirmation goes on to write that answer to the ledger for each
 * submission. The jimeng_ functions hand the built call and its runner to reply_checked.
 */
#include "jimeng/approval_commands.h"

#include "core/log.h"
#include "core/text.h"
#include "jimeng/ledger_updates.h"
#include "jimeng/log_target.h"

namespace jimeng {
namespace {

// "node" and the operation, one "--node-id" per cleaned node; refused when no node is left.
std::expected<std::vector<std::string>, JimengError> node_args(const char* operation,
                                                               const std::vector<std::string>& node_ids) {
    // For example, " a ", "" and "b" with "quote" become: node quote --node-id a --node-id b.
    auto nodes = clean_node_ids(node_ids);
    if (nodes.empty())
        return refuse("nodeIds 不能为空");
    std::vector<std::string> args = {"node", operation};
    for (auto& node : nodes)
        args.insert(args.end(), {"--node-id", std::move(node)});
    return args;
}

}  // namespace

std::vector<std::string> clean_node_ids(const std::vector<std::string>& node_ids) {
    std::vector<std::string> out;
    for (const auto& entry : node_ids) {
        std::string_view trimmed = text::trim(entry);
        if (!trimmed.empty())
            out.emplace_back(trimmed);
    }
    return out;
}

std::expected<ToolCall, JimengError> quote_call(const QuoteParams& params) {
    auto args = TRY(node_args("quote", params.node_ids));
    add_given(args, "--project-id", params.project_id);
    return ToolCall{std::move(args), kToolSecs};
}

std::expected<ToolCall, JimengError> confirm_call(const ConfirmParams& params) {
    auto args = TRY(node_args("confirm", params.node_ids));
    // Zero is a valid ceiling, so only values below it are refused.
    if (params.credit_ceiling < 0)
        return refuse("creditCeiling 不允许为负（0 = 零扣费批准）");
    args.insert(args.end(), {"--credit-ceiling", std::to_string(params.credit_ceiling)});
    add_given(args, "--project-id", params.project_id);
    return ToolCall{std::move(args), kToolSecs};
}

Outcome confirm(const ConfirmParams& params, const ToolCall& call, const JimengPaths& paths,
                const JimengSettings& settings) {
    // The tool runs first; if it fails, the function returns here and no submission is marked.
    json::Value data = TRY(run_call(call, paths, settings));
    // Cleaned the same way as for the call, so the positions match the order of its --node-id
    // options.
    const auto nodes = clean_node_ids(params.node_ids);
    // `i` counts the raw entries, blanks included, so a blank holds its place: "" and "s2" with
    // nodes n1 and n2 pair s2 with n2.
    for (std::size_t i = 0; i < params.submit_ids.size(); ++i) {
        std::string submit_id(text::trim(params.submit_ids[i]));
        if (submit_id.empty())
            continue;
        std::optional<std::string> node_id;
        // Submissions beyond the last node are still marked, but without a node id.
        if (i < nodes.size())
            node_id = nodes[i];
        // Each submission is written by its own call, so when one fails, those before it stay
        // marked and those after it are not tried.
        auto updated = ledger_mark_confirmed(paths.ledger_path(), submit_id, std::move(node_id), data,
                                             params.credit_ceiling, *settings.clock);
        // The tool has approved by now; a ledger that cannot follow is still reported.
        if (!updated)
            return std::unexpected(jimeng_other_error(-1, "台账更新失败: " + updated.error()));
        // The outer value says that the update went through, the inner one whether the ledger had
        // the submission.
        if (!*updated)
            LOG_INFO(kCommandsLogTarget, "jimeng confirm: 台账里没有 {}（跳过回写）", submit_id);
    }
    return data;
}

Result<json::Value> jimeng_quote(const fw::AppHandle& app, const QuoteParams& params) {
    return reply_checked(app, quote_call(params), run_call);
}

Result<json::Value> jimeng_confirm(const fw::AppHandle& app, const ConfirmParams& params) {
    return reply_checked(app, confirm_call(params),
                         [&](const ToolCall& call, const JimengPaths& paths, const JimengSettings& settings) {
                             // `params` is captured by reference, so the runner must be called
                             // before jimeng_confirm returns.
                             return confirm(params, call, paths, settings);
                         });
}

}  // namespace jimeng
