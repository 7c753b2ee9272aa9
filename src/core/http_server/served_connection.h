// What the server's registry holds of one served connection, whatever protocol it speaks: enough to choose
// which connection gives way when the cap is reached, and to end it.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace http::serving {

class ServedConnection {
  public:
    using Clock = std::chrono::steady_clock;
    using Registry = std::list<std::shared_ptr<ServedConnection>>;

    explicit ServedConnection(std::string peer) : peer_(std::move(peer)), opened_(Clock::now()) {}
    virtual ~ServedConnection() = default;
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;

    // Loop thread: ends the connection now (HTTP/2 sends its GOAWAY first) and leaves the registry.
    virtual void shut() = 0;
    // In its TLS handshake, which has a time limit of its own.
    virtual bool handshaking() const = 0;
    // Past its handshake and waiting for the peer alone: for a request, for a request's body, or to take a
    // reply its handler has finished. Nothing to lose but the connection.
    virtual bool idle() const = 0;
    // Since when it has waited so: the last time anything moved.
    virtual Clock::time_point idle_since() const = 0;
    // Since when it has waited on its peer alone (in its handshake since it was opened, idle since
    // idle_since()); none while it has work of its own in hand.
    std::optional<Clock::time_point> waiting_since() const {
        if (handshaking())
            return opened_;
        if (idle())
            return idle_since();
        return std::nullopt;
    }

    // The peer's address, as text.
    const std::string& peer() const { return peer_; }
    Clock::time_point opened() const { return opened_; }
    // A handler has vouched for the peer (Exchange::trust_connection). Loop thread.
    bool trusted() const { return trusted_; }
    void trust() { trusted_ = true; }
    // The peer has sent a request (a refused one included). Loop thread.
    bool asked() const { return asked_; }
    void mark_asked() { asked_ = true; }
    // Takes the place of `predecessor` (an HTTP/1.1 connection that turned out to speak HTTP/2): opened when
    // it was.
    void succeed(const ServedConnection& predecessor) { opened_ = predecessor.opened_; }

  private:
    std::string peer_;
    Clock::time_point opened_;
    bool trusted_ = false;
    bool asked_ = false;
};

}  // namespace http::serving
