// A small HTTP server: one loop thread (Asio) holds every connection, reads requests, writes replies and
// keeps the time limits; handlers run on a bounded set of threads, so a handler may block (a stream, a held
// reply) without holding up the others, and an idle connection costs no thread. HTTP/1.1 with keep-alive,
// and HTTP/2 (nghttp2) for a connection that opens with its preface: with TLS a client that picked "h2" by
// ALPN, which offers "h2" then "http/1.1". Both feed the same handlers through the same Exchange, which can
// send a whole reply, a reply whose body follows in pieces (chunked over HTTP/1.1, or a declared length), a
// long-lived stream, or end the exchange. Plain TCP, or TLS from a certificate and key given as PEM texts.
//
// Hostile clients: the open connections have a cap; when it is reached a connection with nothing to lose gives way to
// the newcomer (see make_room in server.cpp): of those that wait on their peer alone and that no handler vouched for
// (Exchange::trust_connection), first one that has asked for something (the one that has waited longest), then the one
// opened first, whatever it waits for (its TLS handshake, a request, a request's body, or for the peer to take a
// reply), first from the address holding the most, so a flood from one address evicts only its own (and those of its
// own busy with handlers, for a newcomer from elsewhere); the newcomer is refused when none can go. A connection just
// opened is thus among the newest however a crowd keeps its own looking fresh. A connection that waits for the peer
// alone counts as idle since anything last moved: for a request's body (clients that send bodies slowly cannot hold the
// cap) or for the peer to take a reply its handler has finished (nor can clients that open no window or read nothing);
// a handshake has its own time limit. A whole reply never holds its handler: the connection writes it while the handler
// returns. A reply sent while the request's body is still unread ends its connection ("Connection: close"; over HTTP/2
// a reset of its stream) rather than read and drop that body, which a client could send a byte at a time for as long as
// it liked. Long-lived streams have a cap of their own (503 beyond it). A head must arrive within the header timeout, a
// connection with no request in flight is closed after the idle timeout, and a body or reply that moves no byte for the
// I/O timeout ends its connection. HTTP/2's own floods (resets, SETTINGS and PING, CONTINUATION, header lists past the
// limit, frames that move no request on, on any stream, open or closed) end their connection.
// Running out of descriptors, threads or memory refuses a connection or a request; the server goes on.
// Every socket of the server is closed on exec.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
    // The head of a long-lived reply (an event stream, a live preview) whose chunks follow through write()
    // for as long as the handler likes. It counts against the server's cap on streams: beyond it the
    // server answers 503 itself and this fails.
    virtual Status begin_stream(int status, const Headers& headers) = 0;
    virtual Status write(std::string_view piece) = 0;
    // Ends the body. A declared length not reached by then closes the connection (the peer sees it cut short).
    virtual Status finish() = 0;
    // Closes the connection at once: without a reply, or after whatever part of one was sent.
    virtual void close_connection() = 0;

    // Whether the server is stopping: handlers that wait or stream end when this turns true.
    virtual bool stopping() const = 0;

    // The handler vouches for the peer (it showed the credential the handler asks for): from now on its
    // connection keeps its place when the server is full, and only connections no handler vouched for give
    // way to newcomers.
    virtual void trust_connection() = 0;

    // Calls `on_gone` once, from the server's loop thread (at once when the peer has gone already), when
    // the peer hangs up or the server closes the connection, for as long as the watch lives. A handler
    // that waits for something other than the connection (an idle stream) uses it to end the wait.
    virtual std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) = 0;
};

// Answers one request. A handler that returns without replying or closing gets a 500 sent on its behalf
// (a 400 when the request's body could not be read).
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
    // Serve TLS with this identity (ALPN "h2" then "http/1.1"); unset: plain TCP.
    std::optional<TlsIdentity> tls;
    // A TLS handshake not finished within this time closes its connection.
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);

    // Connections open at once; a wait for the next request, for a request's body or for the peer to take
    // a finished reply counts as idle.
    std::size_t max_connections = 128;
    // Long-lived replies open at once (Exchange::begin_stream).
    std::size_t max_streams = 16;
    // Threads running handlers at once; more requests wait their turn. One HTTP/2 connection runs at most
    // half of them.
    std::size_t max_handler_threads = 32;
    // A request head must be complete this long after its first byte.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(20);
    // A connection with no request in flight and nothing being written is closed after this long.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    // A request body or a reply that moves no byte for this long ends its connection.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(30);
    // Starts a handler thread; like std::thread's constructor it throws std::system_error when the system
    // refuses. Unset: a std::thread. Tests make it fail.
    std::function<std::thread(std::function<void()>)> start_thread;
};

class Server {
  public:
    // Binds (or takes over the given listener), listens and serves on a loop thread of its own; fails with
    // a text when the address cannot be bound, the TLS identity cannot be used or no thread can be had.
    static Result<std::unique_ptr<Server>> start(ServerOptions options, Handler handler);
    // Binds the same way; serving begins when the caller gives the server its thread through run().
    static Result<std::unique_ptr<Server>> open(ServerOptions options, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves on the calling thread until request_stop(), then returns once every handler has. Fails with a
    // text when serving ended by itself because the listening socket broke (an accept that may succeed
    // later only pauses accepting).
    Status run();

    std::uint16_t port() const;
    // Stops accepting and closes every connection at once, without waiting. From any thread.
    void request_stop();
    // request_stop(), then waits until serving has ended and every handler has returned.
    void stop();

    struct State;

  private:
    explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace http
