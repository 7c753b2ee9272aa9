// A small HTTP/1.1 server on Boost.Beast: it accepts connections on its own thread and serves each one on
// a thread of its own, so a handler may block (a stream, a held reply) without holding up the others.
// Connections are kept alive between requests. Handlers answer through an Exchange, which can send a whole
// reply, a reply whose body follows in pieces (chunked, or a declared length), or close the connection.
// Plain TCP, or TLS (HTTP/1.1 only) from a certificate and key given as PEM texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_headers.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace http {

struct ServerRequest {
    std::string method;
    std::string target;  // as sent: path and query
    Headers headers;

    // The target before its first "?"; "/" when that is empty.
    std::string path() const;
    // The text after the first "?", empty when there is none.
    std::string query() const;
};

// Watches a connection for its peer going away until destroyed (see Exchange::watch_hangup).
class HangupWatch {
  public:
    virtual ~HangupWatch() = default;
};

// One request on one connection and its reply. Used by the handler's thread only.
class Exchange {
  public:
    virtual ~Exchange() = default;
    virtual const ServerRequest& request() const = 0;

    // Reads the whole request body (the first call reads it, later calls return it again). A body over the
    // server's limit is answered with 413 and fails, as does a broken connection.
    virtual Result<std::string> read_body() = 0;

    // A whole reply; Content-Length is set from the body. A HEAD request gets the head alone.
    virtual Status reply(int status, const Headers& headers, std::string_view body) = 0;
    // The head of a reply whose body follows through write(): with a length, the pieces are sent as they are
    // and must add up to it; without one, each piece is a chunk of chunked transfer coding.
    virtual Status begin(int status, const Headers& headers, std::optional<std::uint64_t> content_length) = 0;
    virtual Status write(std::string_view piece) = 0;
    // Ends the body. A declared length not reached by then closes the connection (the peer sees it cut short).
    virtual Status finish() = 0;
    // Closes the connection at once: without a reply, or after whatever part of one was sent.
    virtual void close_connection() = 0;

    // Whether the server is stopping: handlers that wait or stream end when this turns true.
    virtual bool stopping() const = 0;

    // Calls `on_gone` once, from another thread, when the peer hangs up or the server closes the
    // connection, for as long as the watch lives. A handler that waits for something other than the
    // connection (an idle stream) uses it to end the wait.
    virtual std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) = 0;
};

// Answers one request. A handler that returns without replying or closing gets a 500 sent on its behalf.
using Handler = std::function<void(Exchange&)>;

// The server's certificate (chain) and private key as PEM texts.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

// Whether a server could be started with this identity: the texts parse and the key matches the
// certificate. Lets a caller refuse a bad identity before it hands the server to another thread.
Status check_tls_identity(const TlsIdentity& identity);

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks a free port
    // A socket the caller has bound and set listening; the server takes it over in place of binding
    // `address` and `port`.
    UniqueFd listener;
    std::uint64_t max_body_bytes = 64ull << 20;
    // The plain-text body of the 413 that answers a request body over max_body_bytes.
    std::string body_too_large_text = "Payload Too Large";
    // A connection that sends nothing for this long is closed; unset: no limit.
    std::optional<std::chrono::milliseconds> read_timeout;
    // Serve TLS with this identity (ALPN "http/1.1" only); unset: plain TCP.
    std::optional<TlsIdentity> tls;
    // A TLS handshake not finished within this time closes its connection.
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
};

class Server {
  public:
    // Binds (or takes over the given listener), listens and starts accepting; fails with a text when the
    // address cannot be bound or the TLS identity cannot be used.
    static Result<std::unique_ptr<Server>> start(ServerOptions options, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // Stops accepting and closes every connection at once, without waiting.
    void request_stop();
    // request_stop(), then waits until every handler has returned.
    void stop();

    struct State;

  private:
    explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace http
