// The prompt library's relay commands: the user's templates (signed), the public listings (plain GETs,
// no login) and writing or deleting one template (unauthenticated channel, device identity only).
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

Result<json::Value> get_prompt_templates(const fw::AppHandle& app);
Result<json::Value> get_agent_output_type(const fw::AppHandle& app);
// Also writes two "[promptlib] ..." lines to standard error: the call, then its outcome.
Result<json::Value> get_prompt_base_url(const fw::AppHandle& app);
Result<json::Value> get_public_agent_templates(const fw::AppHandle& app);
Result<json::Value> sync_prompt_template(const fw::AppHandle& app, const std::string& template_key,
                                         const std::string& name, const std::string& content,
                                         const std::string& category);
Result<json::Value> delete_prompt_template(const fw::AppHandle& app, const std::string& template_key);

// The public template listing's query: category, then brand, form-encoded.
std::string public_templates_query(std::string_view category, std::string_view brand);

}  // namespace commands::ai
