// The two process-wide values every logged-in relay request rests on: the relay session (who is logged
// in, with the session key of the request signatures) and the transport key (the AES-256-GCM key of
// request bodies, from the device's latest login handshake). Each sits in its own store behind its own
// reader-writer lock, held only to copy or replace the value and never together with another.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.h"
#include "relay/crypto.h"

namespace relay {

struct RelaySession {
    std::string session_id;
    std::string user_id;     // "unknown" when the relay named none
    std::string expires_at;  // as the relay sent it, not interpreted; empty when it sent none
    Key32 session_key{};     // never sent, logged or shown
    bool comfyui_enabled = false;
};

// Who is logged in, as the front end sees it.
struct SessionInfo {
    std::string user_id;
    std::string session_id;
    std::string expires_at;
};

constexpr auto json_record(json::For<SessionInfo>) {
    return json::record<SessionInfo>("SessionInfo", json::field("user_id", &SessionInfo::user_id),
                                     json::field("session_id", &SessionInfo::session_id),
                                     json::field("expires_at", &SessionInfo::expires_at));
}
std::string to_json_text(const SessionInfo& info);

SessionInfo session_info_of(const RelaySession& session);

std::optional<RelaySession> current_relay_session();
void set_relay_session(std::optional<RelaySession> session);
// Whether a session is stored, without copying it.
bool has_relay_session();
// Empties the store only while it still holds that session (same id and key), so that a login completed
// meanwhile survives a logout or heartbeat that started before it. True when it cleared.
bool clear_relay_session_if(const RelaySession& expected);

std::optional<Key32> current_transport_key();
// Only the login handshake stores a key; nothing clears it in the program (tests start from none).
void set_transport_key(std::optional<Key32> key);

}  // namespace relay
