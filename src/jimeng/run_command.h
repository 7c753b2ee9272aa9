// Node run: the submission's ledger record made sure of before the tool runs ("prepared" when new), the
// node submitted, and the outcome written into the record afterwards.
#pragma once

#include <string>

#include "jimeng/command_road.h"
#include "jimeng/params.h"
#include "jimeng/store_records.h"

namespace jimeng {

// The checked run: its tool request and the submission it is for (the trimmed "submitId", or a new
// version-4 UUID when that is blank).
struct NodeRun {
    ToolCall call;
    std::string submit_id;
};

std::expected<NodeRun, JimengError> node_run_call(const RunParams& params);

// The record a run stores when the ledger has none for its submission.
SubmitRecord new_run_record(const RunParams& params, const std::string& submit_id, std::int64_t now);

Outcome node_run(const RunParams& params, const NodeRun& run, const JimengPaths& paths, const JimengSettings& settings);

Result<json::Value> jimeng_run(const fw::AppHandle& app, const RunParams& params);

}  // namespace jimeng
