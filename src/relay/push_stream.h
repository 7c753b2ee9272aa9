// The relay's push road: its protocol capabilities (cached 600 seconds), the signed stream ticket, and the
// server-sent-event stream that a ticket opens, each block emitted as "relay://push".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/capabilities.h"
#include "relay/client_context.h"

namespace relay {

struct PushSettings {
    // The capability fetch: 5 seconds to connect, 5 in all.
    std::chrono::milliseconds capabilities_connect = std::chrono::seconds(5);
    std::chrono::milliseconds capabilities_total = std::chrono::seconds(5);
    // The stream: only connecting is limited.
    std::chrono::milliseconds stream_connect = std::chrono::seconds(10);
    const core::Clock* clock = &core::system_clock();
};

// The fresh cached capabilities, else a fetch of "/api/relay/public/protocol" that is cached when it
// succeeds; nothing when no reply could be read (the cache is left as it was).
std::optional<ProtocolCapabilities> fetch_protocol_capabilities(std::string_view base_url,
                                                                const PushSettings& settings = {});

// The ticket of "/api/relay/session/stream-ticket". Texts: the envelope's, "{path} request: {e}",
// "PUSH_NOT_ENABLED" (501), "parse stream ticket: {e}", "missing ticket in response", "stream ticket failed:
// status {code and reason}".
inline constexpr std::string_view kPushNotEnabled = "PUSH_NOT_ENABLED";
Result<std::string> request_stream_ticket(const RelayContext& context);

// Reads "/api/relay/events?ticket={encoded ticket}" until the relay ends it, emitting one "relay://push"
// {"data", "event"} per block to every web view. Texts: "open stream: {e}", "PUSH_NOT_ENABLED" (501),
// "stream status {code and reason}", "stream read: {e}".
Status run_push_stream(const fw::AppHandle& app, std::string_view base_url, std::string_view ticket,
                       const PushSettings& settings = {});

}  // namespace relay
