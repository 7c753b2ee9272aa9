// Quote and confirm: what running canvas nodes would cost, and the approval of that charge up to a
// ceiling, after which the named submissions are marked confirmed in the ledger.
#pragma once

#include <string>
#include <vector>

#include "jimeng/command_road.h"
#include "jimeng/params.h"

namespace jimeng {

// Every entry trimmed, blank ones dropped, order kept.
std::vector<std::string> clean_node_ids(const std::vector<std::string>& node_ids);

std::expected<ToolCall, JimengError> quote_call(const QuoteParams& params);
std::expected<ToolCall, JimengError> confirm_call(const ConfirmParams& params);

// The run, then each submission of the raw "submitIds" marked confirmed, paired by position with the
// cleaned node list; a submission the ledger lacks is logged and skipped, a failed ledger write stops.
Outcome confirm(const ConfirmParams& params, const ToolCall& call, const JimengPaths& paths,
                const JimengSettings& settings);

Result<json::Value> jimeng_quote(const fw::AppHandle& app, const QuoteParams& params);
Result<json::Value> jimeng_confirm(const fw::AppHandle& app, const ConfirmParams& params);

}  // namespace jimeng
