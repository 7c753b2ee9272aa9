/*
 * Keeps one device challenge in memory for the whole process, together with its device and a
 * monotonic deadline. Storing works out the deadline from the relay's capabilities and replaces
 * the entry; reading compares device and time under a shared lock, so readers do not block each
 * other. Reading does not erase an expired entry but passes over it until the next store or clear.
 */
#include "relay/client_challenge_cache.h"

#include <mutex>
#include <shared_mutex>

#include "relay/capabilities.h"

namespace relay {
namespace {

struct DeviceChallengeEntry {
    std::string device_id;
    std::string challenge;
    // The first instant at which the entry no longer counts: with a lifetime of 150 s it is served
    // at 149 s and refused at exactly 150 s.
    std::chrono::steady_clock::time_point valid_until;
};

struct ChallengeCache {
    std::shared_mutex mutex;
    std::optional<DeviceChallengeEntry> entry;
};

ChallengeCache& challenge_cache() {
    static ChallengeCache instance;
    return instance;
}

}  // namespace

std::chrono::seconds device_challenge_lifetime(const core::Clock& clock) {
    auto seconds = cached_challenge_cache_seconds(clock);
    if (!seconds)
        return kDefaultChallengeLifetime;
    // Capped while still an unsigned 64-bit number, before it becomes signed seconds, so a huge
    // value cannot turn negative. 200000 gives 86400, 60 stays 60, and 0 makes an entry that has
    // already expired when it is stored.
    return std::chrono::seconds(std::min<std::uint64_t>(*seconds, kMaxChallengeLifetime.count()));
}

std::optional<std::string> cached_device_challenge(std::string_view device_id, const core::Clock& clock) {
    const auto now = clock.steady_now();
    std::shared_lock lock(challenge_cache().mutex);
    const auto& entry = challenge_cache().entry;
    if (!entry || entry->device_id != device_id || now >= entry->valid_until)
        return std::nullopt;
    return entry->challenge;
}

void cache_device_challenge(std::string device_id, std::string challenge, const core::Clock& clock) {
    // The capability cache is read before this cache's lock is taken: the two locks are never held together.
    const auto lifetime = device_challenge_lifetime(clock);
    DeviceChallengeEntry entry{std::move(device_id), std::move(challenge), clock.steady_now() + lifetime};
    std::unique_lock lock(challenge_cache().mutex);
    challenge_cache().entry = std::move(entry);
}

void clear_device_challenge_cache() {
    std::unique_lock lock(challenge_cache().mutex);
    challenge_cache().entry.reset();
}

}  // namespace relay
