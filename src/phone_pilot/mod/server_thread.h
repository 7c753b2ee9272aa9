// The pilot server on the pilot's own thread: the thread serves until the shutdown signal, then closes the
// listener and every connection and waits for its connection threads, so the main thread never joins
// anything. The signal is sticky and one-shot: a stop that comes before serving begins still ends it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/http_server.h"
#include "core/unique_fd.h"
#include "phone_pilot/mod/state.h"

namespace phone_pilot {

// The shutdown handle shared by the state (which signals it) and the pilot thread (which waits on it).
class PilotShutdown final : public ServerHandle {
  public:
    // Closes the listener and every connection at once, without waiting for anything.
    void request_stop() override;

    // The pilot thread's side: serving `server` until the signal. False when the signal came first.
    bool attach(http::Server* server);
    void wait();
    void detach();

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool stop_requested_ = false;
    http::Server* server_ = nullptr;
};

struct PilotServerSettings {
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
};

// The pilot thread's body: serves `router` over TLS on the listening socket until the shutdown signal.
// Failures are logged and change no state.
void run_phone_pilot_runtime(UniqueFd listener, http::TlsIdentity tls, std::shared_ptr<PilotShutdown> shutdown,
                             http::Handler router, PilotServerSettings settings = {});

}  // namespace phone_pilot
