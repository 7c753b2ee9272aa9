// The front end's relay login commands: log in (the handshake on the blocking pool), log out, and ask who
// is logged in.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "framework/app.h"
#include "relay/session.h"

namespace commands::ai {

// Runs the login handshake against the configured relay and stores the new session. Logins run one at a
// time, so a stored session is always paired with the transport key of its own handshake.
Result<relay::SessionInfo> login(const fw::AppHandle& app, const std::string& username, const std::string& password);

// Tells the relay (when a session is stored) and forgets that session whatever the relay answers; a session
// stored by a login that completed meanwhile stays. The transport key stays.
void logout(const fw::AppHandle& app);

// The stored session, or nothing when no one is logged in.
std::optional<relay::SessionInfo> get_session_info();

}  // namespace commands::ai
