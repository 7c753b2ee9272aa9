// Following a submitted operation: its state asked once, or waited for by the tool. A finished
// operation's final status goes into its ledger record; a wait that outlives its limit comes back as a
// recoverable error naming the submission to ask about again.
#pragma once

#include <string>

#include "jimeng/command_road.h"
#include "jimeng/params.h"

namespace jimeng {

// The checked request and the trimmed submission identifier (the ledger key).
struct OperationCall {
    ToolCall call;
    std::string submit_id;
};

std::expected<OperationCall, JimengError> operation_get_call(const OperationGetParams& params);
std::expected<OperationCall, JimengError> operation_wait_call(const OperationWaitParams& params);

Outcome operation_get(const OperationCall& call, const JimengPaths& paths, const JimengSettings& settings);
Outcome operation_wait(const OperationCall& call, const JimengPaths& paths, const JimengSettings& settings);

Result<json::Value> jimeng_operation_get(const fw::AppHandle& app, const OperationGetParams& params);
Result<json::Value> jimeng_operation_wait(const fw::AppHandle& app, const OperationWaitParams& params);

}  // namespace jimeng
