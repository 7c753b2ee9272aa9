// A scripted HTTP/1.1 server on 127.0.0.1 (a port the system picks) for tests and the fakes of outside
// peers. Each route (method + path, the query plays no part) gets a scripted reply, a queue of replies,
// or a handler that builds the reply from the request. A reply can be paced, held until the test opens a
// gate, cut short, or replaced by closing the connection. Every request is recorded as it arrives.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http_server.h"

namespace test_support {

// A one-way latch: replies held on it wait until the test opens it (or the server stops). Copies share it.
class Gate {
  public:
    Gate();
    void open();
    bool is_open() const;
    // Waits until open; false when `give_up` said so first (it is asked every few milliseconds).
    bool wait(const std::function<bool()>& give_up) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// One piece of a reply body, sent after its pause and after its gate (when it has one) opens.
struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause{0};
    std::optional<Gate> gate;
};

struct Reply {
    enum class Framing { Length, Chunked };

    int status = 200;
    http::Headers headers;
    std::vector<Piece> body;
    Framing framing = Framing::Length;
    // Sent as Content-Length in place of the real length; a larger value makes a body cut short, after
    // which the connection is closed.
    std::optional<std::uint64_t> declared_length;
    // The reply waits for this gate (after `delay`).
    std::optional<Gate> hold;
    std::chrono::milliseconds delay{0};
    // No reply at all: the connection is closed once the request is read.
    bool close_without_reply = false;

    static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
    static Reply json(int status, const nlohmann::json& body);
    static Reply empty(int status);
    // The body in pieces with `pause` before each piece after the first.
    static Reply chunked(int status, std::vector<std::string> pieces, std::chrono::milliseconds pause);
    static Reply paced(int status, std::vector<std::string> pieces, std::chrono::milliseconds pause);
    // Declares `declared_length` bytes, sends `sent` and closes.
    static Reply truncated(int status, std::string sent, std::uint64_t declared_length);
    static Reply hang_up();
    static Reply redirect(int status, std::string location);

    Reply& header(std::string name, std::string value);
    Reply& held(Gate gate);
    std::string body_text() const;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    http::Headers headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
    // The first value of a query parameter, exactly as sent (no percent-decoding).
    std::optional<std::string> query_param(std::string_view name) const;
    // The body parsed as JSON; a body that is not JSON gives a discarded value.
    nlohmann::json json() const;
};

using ReplyHandler = std::function<Reply(const RecordedRequest&)>;
// Full control of the reply for streams and protocols the scripts do not cover.
using RawHandler = std::function<void(const RecordedRequest&, http::Exchange&)>;

class LoopbackServer {
  public:
    LoopbackServer();
    explicit LoopbackServer(http::ServerOptions options);
    // Gives up every held reply and stops.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT".
    std::string base_url() const;
    // The base URL followed by the path (and query).
    std::string url(std::string_view path_and_query) const;

    // Every request to the route gets this reply; replaces the route's earlier script.
    void on(std::string method, std::string path, Reply reply);
    void on(std::string method, std::string path, ReplyHandler handler);
    void on_raw(std::string method, std::string path, RawHandler handler);
    // Replies used once each, in order, before the route's standing script.
    void enqueue(std::string method, std::string path, Reply reply);
    // What requests to routes without a script get; 404 with an empty body unless set.
    void set_fallback(ReplyHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
    std::size_t request_count() const;
    // Waits until at least `count` requests arrived in all; false when the time ran out first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Stops the server now (the destructor does it too): held replies give up, connections close.
    void stop();

  private:
    struct Route {
        std::deque<Reply> queue;
        ReplyHandler handler;
        RawHandler raw;
    };

    void handle(http::Exchange& exchange);
    void send(http::Exchange& exchange, const Reply& reply);
    // Sleeps in small steps; false when the server began stopping.
    bool pause(http::Exchange& exchange, std::chrono::milliseconds duration);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    ReplyHandler fallback_;
    std::vector<RecordedRequest> requests_;
    std::unique_ptr<http::Server> server_;
};

}  // namespace test_support
