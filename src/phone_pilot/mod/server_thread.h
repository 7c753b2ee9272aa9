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
    // Connections open at once. A connection on which a request showed the pairing token (the page's own load with it
    // included) keeps its place for good. When the pilot is full, a newcomer's place is made by ending one of the
    // connections without the token that wait on their peer (in their TLS handshake, before their first request, for a
    // body, or for the peer to take an answer): first one that has asked for something, however freshly (the one that
    // has waited longest of them), then the one opened first, and taken from the address holding the most of them when
    // an address holds more than one (busy ones too, for a newcomer from another address). A connection just opened is
    // therefore among the newest whatever the others do to look fresh: to end the phone's before it has sent its first
    // request, a crowd from as many addresses as there are places must open all of them anew meanwhile, thousands a
    // second against a handshake of a few milliseconds, and a crowd from fewer addresses only ends its own. The room
    // exceeds the 253 other hosts of a /24 network by half again, so a LAN whose every host holds a connection leaves
    // the phone a place without ending anyone. A connection waiting so costs a descriptor and about 100 KiB (the TLS
    // stream's buffers); 384 of them stay well within the 1,024 descriptors a process is given by default, beside the
    // program's own.
    std::size_t max_connections = 384;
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
