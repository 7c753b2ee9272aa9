// The front end's relay-service commands: account and usage, top-up, script extraction, background
// music, device capabilities, prices and the session heartbeat. Most share one road (login test, context,
// signed request, reply check, the relay's JSON back whole), described here as one row per command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// A command of the shared signed road. Its one text argument (none when `argument` is empty) travels as
// the payload member `payload_key`; otherwise the payload is {}. `op` words its failure texts: "{op}
// request: {e}" and "parse {op} response: {e}".
struct SignedServiceCommand {
    std::string_view command;
    std::string_view argument;
    std::string_view payload_key;
    std::string_view path;
    std::string_view op;
};

inline constexpr SignedServiceCommand kSignedServiceCommands[] = {
    {"get_user_info", "", "", "/api/relay/usage/user", "get_user_info"},
    {"get_user_usage_stats", "", "", "/api/relay/usage/stats", "get_user_usage_stats"},
    {"topup", "key", "key", "/api/relay/usage/topup", "topup"},
    {"generate_voice_extract", "script", "script", "/api/relay/generate/voice/extract", "voice extract"},
    {"generate_item_extract", "script", "script", "/api/relay/generate/item/extract", "item extract"},
    {"generate_scene_extract", "script", "script", "/api/relay/generate/scene/extract", "scene extract"},
    {"generate_character_extract", "script", "script", "/api/relay/generate/character/extract", "character extract"},
    {"generate_bgm", "script", "script", "/api/relay/generate/audio/bgm", "generate_bgm"},
    {"query_bgm_status", "taskId", "task_id", "/api/relay/generate/audio/status", "audio status"},
};

// The shared road: "not logged in" before anything else is looked at, then the context's texts, then the
// signed request's. The argument is sent exactly as received.
Result<json::Value> run_signed_service(const fw::AppHandle& app, const SignedServiceCommand& command,
                                       const std::optional<std::string>& argument);

// Logged out: {"comfyui_enabled": false} with no request. Otherwise the shared road with {}; the reply is
// passed on and the stored session is left as it is.
Result<json::Value> get_device_capabilities(const fw::AppHandle& app);

// A plain GET of the brand's public prices; it still needs a complete context (so a login).
Result<json::Value> get_price_info(const fw::AppHandle& app);

// Asks the relay about the session and forgets the session it was sent with when the answer ends it
// ("kicked", "banned", "expired"); a session stored by a login that completed meanwhile stays.
Result<json::Value> check_heartbeat(const fw::AppHandle& app);

}  // namespace commands::ai
