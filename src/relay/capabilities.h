// The relay's published protocol parameters ("/api/relay/public/protocol") and the process-wide cache of
// the latest copy. Only `challenge_cache_seconds` drives the back end (how long a device challenge is
// reused); the rest is carried to the front end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json/record.h"
#include "core/result.h"

namespace relay {

struct ProtocolCapabilities {
    bool push = false;
    std::string events_url;
    std::string ticket_url;
    std::uint64_t heartbeat_interval_seconds = 0;
    std::uint64_t challenge_cache_seconds = 0;  // 0: no value, the default challenge lifetime applies
    std::uint64_t offline_grace_seconds = 0;

    bool operator==(const ProtocolCapabilities&) const = default;
};

// Every field may be missing and keeps its default; null and other kinds are refused.
constexpr auto json_record(json::For<ProtocolCapabilities>) {
    using P = ProtocolCapabilities;
    return json::record<P>("ProtocolCapabilities", json::field_or_default("push", &P::push),
                           json::field_or_default("events_url", &P::events_url),
                           json::field_or_default("ticket_url", &P::ticket_url),
                           json::field_or_default("heartbeat_interval_seconds", &P::heartbeat_interval_seconds),
                           json::field_or_default("challenge_cache_seconds", &P::challenge_cache_seconds),
                           json::field_or_default("offline_grace_seconds", &P::offline_grace_seconds));
}

// The capabilities from the whole text of a reply body, or the JSON reader's error.
Result<ProtocolCapabilities> read_protocol_capabilities(std::string_view text);
// All six keys, as a generic JSON value (so written in byte order of the keys).
json::Value serialize_protocol_capabilities(const ProtocolCapabilities& capabilities);

// A cached copy is fresh while less than this has passed since its fetch.
inline constexpr std::chrono::seconds kCapabilitiesFreshFor{600};

// Replaces the cache entry with capabilities fetched now.
void store_protocol_capabilities(ProtocolCapabilities capabilities, const core::Clock& clock);
// The cached capabilities while fresh.
std::optional<ProtocolCapabilities> fresh_protocol_capabilities(const core::Clock& clock);
// The fresh cached `challenge_cache_seconds` when it is not 0.
std::optional<std::uint64_t> cached_challenge_cache_seconds(const core::Clock& clock);

// Empties the cache; the program never does (tests start from an empty cache).
void clear_protocol_capabilities_cache();

}  // namespace relay
