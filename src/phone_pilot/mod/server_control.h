// Start, stop and status of the pilot server, run on the main thread by the pilot commands and the exit
// hook. A start binds the port, hands the server to a thread of its own and records token, port and
// shutdown handle; a stop signals that thread without waiting for it and resets the shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/result.h"
#include "phone_pilot/mod/listener.h"
#include "phone_pilot/mod/records.h"
#include "phone_pilot/mod/server_thread.h"
#include "phone_pilot/mod/state.h"
#include "platform/network_adapters.h"

namespace phone_pilot {

// Starts `body` on a new thread that nobody joins; fails with the system's text when no thread can be made
// (the body, and all it owns, is then released).
Status spawn_detached_thread(std::move_only_function<void()> body);

// Waits until every thread of spawn_detached_thread has ended, at most `limit`; false when some still run.
// The process must not end under a server that is still closing its connections: the TLS library's exit
// clean-up would free what that thread is using.
bool wait_for_pilot_threads(std::chrono::milliseconds limit);

struct PilotControlSettings {
    std::function<Result<std::vector<platform::AdapterAddress>>()> adapter_addresses = platform::list_adapter_addresses;
    ListenerSettings listener;
    PilotServerSettings server;
    std::function<Status(std::move_only_function<void()>)> spawn_thread = spawn_detached_thread;
};

// Starts the server on 0.0.0.0 and `port`, with the certificate kept in `pilot_dir` (none: made but not
// kept). A failure leaves `state` as it was and releases whatever the start had made.
Result<PhonePilotStartReply> start_phone_pilot_server(const std::shared_ptr<PhonePilotState>& state, std::uint16_t port,
                                                      const std::optional<std::filesystem::path>& pilot_dir,
                                                      const PilotControlSettings& settings = {});

// Signals the server to close everything at once and forgets token, port and session (moveScale stays);
// open preview streams wake up and end. Also resets the session when nothing runs.
void phone_pilot_stop(PhonePilotState& state);

// While running: the URLs for the addresses the computer has now, the main URL's QR code and the port.
PhonePilotStatus phone_pilot_status(PhonePilotState& state, const PilotControlSettings& settings = {});

}  // namespace phone_pilot
