// Account commands that need no login: they travel on the unauthenticated device channel, with the
// argument texts as the body, and hand back the relay's JSON reply as it came.
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

Result<json::Value> register_account(const fw::AppHandle& app, const std::string& username, const std::string& password,
                                     const std::string& email, const std::string& code);
Result<json::Value> send_verification(const fw::AppHandle& app, const std::string& email);
Result<json::Value> reset_password(const fw::AppHandle& app, const std::string& email);
Result<json::Value> bind_email(const fw::AppHandle& app, const std::string& email, const std::string& code);

}  // namespace commands::ai
