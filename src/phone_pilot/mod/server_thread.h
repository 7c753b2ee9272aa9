// The pilot server on the pilot's own thread: the thread runs the server's loop, which holds every
// connection, until the shutdown signal; then the listener and every connection close and the thread waits
// for the few handler threads, so the main thread never joins anything. The signal is sticky and one-shot:
// a stop that comes before serving begins still ends it.
#pragma once

#include <chrono>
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

    // The pilot thread's side: the signal stops `server` from now on. False when the signal came first.
    bool attach(http::Server* server);
    void detach();

  private:
    std::mutex mutex_;
    bool stop_requested_ = false;
    http::Server* server_ = nullptr;
};

struct PilotServerSettings {
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
    // A phone or two, each with a page, a few requests in flight and a preview: room to spare. A connection
    // that showed the token keeps its place; clients without it only ever evict each other, whatever they
    // hold back, so a crowd of them cannot lock the phone out.
    std::size_t max_connections = 64;
    std::size_t max_streams = 4;
    std::size_t max_handler_threads = 8;
    // A request body or reply that moves nothing for this long (an HTTP/2 stream waiting on a closed window
    // included) ends its connection.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(30);
};

// The pilot thread's body: serves `router` over TLS on the listening socket until the shutdown signal.
// Failures are logged and change no state.
void run_phone_pilot_runtime(UniqueFd listener, http::TlsIdentity tls, std::shared_ptr<PilotShutdown> shutdown,
                             http::Handler router, PilotServerSettings settings = {});

}  // namespace phone_pilot
