/*
 * Converts the relay's protocol parameters from and to JSON and keeps the latest copy in one
 * process-wide slot. Writers take the slot's mutex exclusively and readers share it; readers get a
 * copy, so nothing refers to the slot once the lock is gone.
 */
#include "relay/capabilities.h"

#include <mutex>
#include <shared_mutex>

namespace relay {
namespace {

struct CachedProtocolCapabilities {
    ProtocolCapabilities capabilities;
    std::chrono::steady_clock::time_point fetched_at;
};

struct CapabilityCache {
    std::shared_mutex mutex;
    std::optional<CachedProtocolCapabilities> entry;
};

CapabilityCache& capability_cache() {
    static CapabilityCache instance;
    return instance;
}

}  // namespace

Result<ProtocolCapabilities> read_protocol_capabilities(std::string_view text) {
    return json::from_text<ProtocolCapabilities>(text);
}

json::Value serialize_protocol_capabilities(const ProtocolCapabilities& capabilities) {
    return json::Value{{"push", capabilities.push},
                       {"events_url", capabilities.events_url},
                       {"ticket_url", capabilities.ticket_url},
                       {"heartbeat_interval_seconds", capabilities.heartbeat_interval_seconds},
                       {"challenge_cache_seconds", capabilities.challenge_cache_seconds},
                       {"offline_grace_seconds", capabilities.offline_grace_seconds}};
}

void store_protocol_capabilities(ProtocolCapabilities capabilities, const core::Clock& clock) {
    // The age counts from this call, on the steady clock, so changes to the wall clock do not
    // affect it.
    CachedProtocolCapabilities entry{std::move(capabilities), clock.steady_now()};
    std::unique_lock lock(capability_cache().mutex);
    capability_cache().entry = std::move(entry);
}

std::optional<ProtocolCapabilities> fresh_protocol_capabilities(const core::Clock& clock) {
    const auto now = clock.steady_now();
    std::shared_lock lock(capability_cache().mutex);
    const auto& entry = capability_cache().entry;
    // At 599 seconds the entry is still served, at exactly 600 it is not. A stale entry stays in
    // place until the next store, since a shared lock does not allow removing it.
    if (!entry || now - entry->fetched_at >= kCapabilitiesFreshFor)
        return std::nullopt;
    return entry->capabilities;
}

std::optional<std::uint64_t> cached_challenge_cache_seconds(const core::Clock& clock) {
    auto capabilities = fresh_protocol_capabilities(clock);
    // Zero is reported like a missing or stale entry, so callers have a single case for using
    // their default.
    if (!capabilities || capabilities->challenge_cache_seconds == 0)
        return std::nullopt;
    return capabilities->challenge_cache_seconds;
}

void clear_protocol_capabilities_cache() {
    std::unique_lock lock(capability_cache().mutex);
    capability_cache().entry.reset();
}

}  // namespace relay
