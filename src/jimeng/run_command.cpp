/*
 * Runs a node through the tool and keeps a ledger record of the submission. node_run_call checks
 * the parameters and settles the identifier; node_run then makes sure a record exists, runs the
 * tool and records how it ended. Storing first means that an interrupted run still leaves its
 * identifier in the ledger.
 */
#include "jimeng/run_command.h"

#include "core/text.h"
#include "jimeng/arguments.h"
#include "jimeng/ledger_updates.h"
#include "jimeng/store.h"

namespace jimeng {
namespace {

// The one ledger update a finished run makes, chosen by its outcome; best effort.
void record_outcome(const std::filesystem::path& ledger, const std::string& submit_id, const Outcome& outcome,
                    const core::Clock& clock) {
    // A success is only marked as submitted here; a final status is written by the operation
    // commands.
    if (outcome) {
        (void)ledger_mark_submitted(ledger, submit_id, clock);
        return;
    }
    const JimengError& error = outcome.error();
    if (const auto* pending = std::get_if<PendingApproval>(&error.detail))
        (void)ledger_mark_pending_approval(ledger, submit_id, pending->minimum_credit_ceiling, error, clock);
    else if (std::holds_alternative<Recoverable>(error.detail))
        (void)ledger_mark_recoverable(ledger, submit_id, error, clock);
    else
        (void)ledger_record_error(ledger, submit_id, error, clock);
}

}  // namespace

std::expected<NodeRun, JimengError> node_run_call(const RunParams& params) {
    std::string node_id(text::trim(params.node_id));
    if (node_id.empty())
        return refuse("nodeId不能为空");
    std::string submit_id(text::trim(params.submit_id));
    // Settled before the arguments are built, so the tool and the ledger use the same identifier.
    if (submit_id.empty())
        submit_id = new_submit_id();
    std::vector<std::string> args = {"node", "run", "--node-id", node_id, "--submit-id", submit_id};
    add_given(args, "--project-id", params.project_id);
    add_given(args, "--credit-token", params.credit_token);
    return NodeRun{ToolCall{std::move(args), kToolSecs}, std::move(submit_id)};
}

SubmitRecord new_run_record(const RunParams& params, const std::string& submit_id, std::int64_t now) {
    SubmitRecord record;
    record.submit_id = submit_id;
    // Trimmed as in node_run_call, so the record names the node the tool was given.
    record.node_id = std::string(text::trim(params.node_id));
    // Stored as sent; only a blank project counts as none.
    if (given(params.project_id))
        record.project_id = params.project_id;
    record.node_type = params.node_type;
    record.title = params.title;
    // The status the record keeps if the run is cut off before its outcome is recorded.
    record.status = "prepared";
    record.created_at = now;
    record.updated_at = now;
    return record;
}

Outcome node_run(const RunParams& params, const NodeRun& run, const JimengPaths& paths,
                 const JimengSettings& settings) {
    const auto ledger = paths.ledger_path();
    // An existing record keeps its status: a second run goes on from where the first left it.
    if (!ledger_get(ledger, run.submit_id)) {
        // Fails the command before the tool starts, so no run goes ahead without a record. When a
        // record is already there, the title, project and node type of the new request are not
        // stored.
        auto stored = ledger_upsert(ledger, new_run_record(params, run.submit_id, unix_now_secs(*settings.clock)),
                                    *settings.clock);
        if (!stored)
            return std::unexpected(jimeng_other_error(-1, "台账写入失败: " + stored.error()));
    }
    Outcome outcome = run_call(run.call, paths, settings);
    // A failed update here is ignored, and the caller still gets the tool's outcome unchanged.
    record_outcome(ledger, run.submit_id, outcome, *settings.clock);
    return outcome;
}

Result<json::Value> jimeng_run(const fw::AppHandle& app, const RunParams& params) {
    return reply_checked(app, node_run_call(params),
                         [&](const NodeRun& run, const JimengPaths& paths, const JimengSettings& settings) {
                             return node_run(params, run, paths, settings);
                         });
}

}  // namespace jimeng
