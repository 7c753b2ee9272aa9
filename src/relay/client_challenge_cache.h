// The device-challenge cache of the signed channel: one process-wide entry, so that one challenge
// exchange serves every signed request of the device while the challenge lives.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace relay {

// How long a challenge is reused when the relay's capabilities say nothing (or are stale).
inline constexpr std::chrono::seconds kDefaultChallengeLifetime{150};
// The longest lifetime the relay may ask for: a day keeps the deadline far from overflowing.
inline constexpr std::chrono::seconds kMaxChallengeLifetime{24 * 60 * 60};

// The lifetime of a challenge stored now: the fresh capabilities' value (at most a day), else the default.
std::chrono::seconds device_challenge_lifetime(const core::Clock& clock);

// The cached challenge for exactly this device while it lives.
std::optional<std::string> cached_device_challenge(std::string_view device_id, const core::Clock& clock);
// Replaces the entry, whatever it held.
void cache_device_challenge(std::string device_id, std::string challenge, const core::Clock& clock);

// Empties the cache; the program never does (tests start from an empty cache).
void clear_device_challenge_cache();

}  // namespace relay
