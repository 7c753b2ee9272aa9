// The submissions ledger as the front end sees it: prepare, get, list, update and remove, chosen by an
// action text. No tool runs.
#pragma once

#include <optional>
#include <string>

#include "jimeng/command_road.h"

namespace jimeng {

// The action trimmed and lower-cased, as it is matched and reported.
std::string normalize_ledger_action(std::string_view action);

Outcome submit_ledger(std::string_view action, const json::Value& payload, const JimengPaths& paths,
                      const JimengSettings& settings);

Result<json::Value> jimeng_submit_ledger(const fw::AppHandle& app, const std::string& action,
                                         const std::optional<json::Value>& payload);

}  // namespace jimeng
