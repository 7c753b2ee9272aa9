// Jimeng sign-in by device code: start, wait for the user's confirmation, ask the state, sign out. A new
// sign-in state is told to every web view with "jimeng://auth-changed".
#pragma once

#include <string>

#include "jimeng/auth_records.h"
#include "jimeng/command_road.h"

namespace jimeng {

inline constexpr const char* kAuthChangedEvent = "jimeng://auth-changed";

// The state as the tool reports it; without the tool, signed out and no run.
std::expected<JimengAuthStatus, JimengError> query_jimeng_auth_state(const JimengPaths& paths,
                                                                     const JimengSettings& settings);

// The login run's challenge read into the reply.
std::expected<JimengAuthStart, JimengError> read_auth_challenge(const json::Value& data);

std::expected<JimengAuthStart, JimengError> auth_start(const JimengPaths& paths, const JimengSettings& settings);
// The wait run for the trimmed code, then the state query.
std::expected<JimengAuthStatus, JimengError> auth_wait(const std::string& device_code, const JimengPaths& paths,
                                                       const JimengSettings& settings);
// Runs the tool only when it is installed.
std::expected<json::Value, JimengError> auth_logout(const JimengPaths& paths, const JimengSettings& settings);

Result<JimengAuthStart> jimeng_auth_start(const fw::AppHandle& app);
Result<JimengAuthWaitResult> jimeng_auth_wait(const fw::AppHandle& app, const std::string& device_code);
Result<JimengAuthStatus> jimeng_auth_status(const fw::AppHandle& app);
Result<json::Value> jimeng_auth_logout(const fw::AppHandle& app);

}  // namespace jimeng
