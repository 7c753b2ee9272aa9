// A small HTTP/1.1 server on Boost.Beast: it accepts connections on its own thread and serves each one on
// a thread of its own, so a handler may block (a stream, a held reply) without holding up the others.
// Connections are kept alive between requests. Handlers answer through an Exchange, which can send a whole
// reply, a reply whose body follows in pieces (chunked, or a declared length), or close the connection.
// Plain TCP for now; a TLS stream plugs in where a connection's stream is made (see http_server.cpp).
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
};

// Answers one request. A handler that returns without replying or closing gets a 500 sent on its behalf.
using Handler = std::function<void(Exchange&)>;

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks a free port
    std::uint64_t max_body_bytes = 64ull << 20;
    // A connection that sends nothing for this long is closed; unset: no limit.
    std::optional<std::chrono::milliseconds> read_timeout;
};

class Server {
  public:
    // Binds, listens and starts accepting; fails with a text when the address cannot be bound.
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
