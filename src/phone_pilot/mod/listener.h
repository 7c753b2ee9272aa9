// The pilot's listening socket on every IPv4 address (0.0.0.0), bound with patience while the port is
// still held, e.g. by the server of an earlier start that is closing down.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/result.h"
#include "core/unique_fd.h"

namespace phone_pilot {

struct ListenerSettings {
    int attempts = 20;
    std::chrono::milliseconds pause = std::chrono::milliseconds(100);
};

// A non-blocking socket listening on 0.0.0.0 and `port` (backlog 128). While the port is in use it tries
// `attempts` times, pausing after each; any other error ends it at once. Failures are the texts the
// front end shows.
Result<UniqueFd> listen_for_phones(std::uint16_t port, const ListenerSettings& settings = {});

}  // namespace phone_pilot
