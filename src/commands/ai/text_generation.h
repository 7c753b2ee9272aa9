// Text generation and usage logs through the relay, for a logged-in user.
#pragma once

#include <string>
#include <string_view>

#include "commands/ai/text_records.h"
#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// The relay payload: the request's eight keys, "model" and "provider" split at the model string's last "/"
// (no "/": the house provider "tarnis"), and "action" "generate_text".
json::Value text_generation_payload(const GenerateTextRequestDto& request);

// Its own login text, then "relay server not available" when no context can be built, then the relay's.
Result<std::string> generate_text(const fw::AppHandle& app, const GenerateTextRequestDto& request);
// As generate_text, and emits the text once as "ai-text-chunk" {"job_id", "chunk"} before resolving.
Result<std::string> generate_text_stream(const fw::AppHandle& app, const std::string& job_id,
                                         const GenerateTextRequestDto& request);

// A usage-log command: its relay path; its name words the failure texts.
struct UsageLogCommand {
    std::string_view command;
    std::string_view path;
};

inline constexpr UsageLogCommand kUsageLogCommands[] = {
    {"get_user_logs", "/api/relay/usage/logs"},
    {"search_user_logs", "/api/relay/usage/logs/search"},
};

// "not logged in", the context's texts, then the signed road's; the relay's JSON back whole.
Result<json::Value> run_usage_logs(const fw::AppHandle& app, const UsageLogCommand& command,
                                   const UsageQueryParams& params);

}  // namespace commands::ai
