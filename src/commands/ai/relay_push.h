// The front end's push commands: the relay's protocol capabilities, a stream ticket, and the stream itself.
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// The six capability keys, or null when none could be read.
Result<json::Value> relay_protocol(const fw::AppHandle& app);
// {"enabled": true, "ticket": ...}, or {"enabled": false} when the relay has push switched off.
Result<json::Value> relay_stream_ticket(const fw::AppHandle& app);
// Runs until the relay ends the stream; "PUSH_NOT_ENABLED" is a failure here.
Status relay_open_stream(const fw::AppHandle& app, const std::string& ticket);

}  // namespace commands::ai
