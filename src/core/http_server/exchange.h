// The handler's side of one request: an Exchange whose calls, made on a handler thread, hand the work to
// the connection on the loop thread and wait for it. No Asio here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/http_server.h"
#include "core/http_server/request_parser.h"

namespace http::serving {

// A request body as the connection read it: the bytes, or why not.
struct BodyOutcome {
    std::optional<std::string> body;
    std::optional<RequestFault> fault;  // the request is at fault (too large, badly framed)
    std::string error;                  // otherwise: the connection broke or closed
};

// The head of a reply as the exchange settles it; each protocol writes it in its own form.
struct ReplyHead {
    int status = 200;
    Headers headers;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;    // no length: HTTP/1.1 sends the body in chunks
    bool bodiless = false;   // no body follows (a HEAD request, a status without one)
    bool keep_alive = true;  // HTTP/1.1: the connection carries another request after this one
};

// One piece of a reply: its head (in the first piece only), body bytes, and whether the reply ends here.
struct ReplyPart {
    std::optional<ReplyHead> head;
    std::string body;
    bool last = false;
};

// What an exchange asks of its connection (for HTTP/2: of its stream). Callable from any thread; each completion is
// called once, on the loop thread.
class ConnectionLink {
  public:
    virtual ~ConnectionLink() = default;
    virtual void read_body(std::uint64_t limit, std::function<void(BodyOutcome)> done) = 0;
    virtual void send(ReplyPart part, std::function<void(Status)> done) = 0;
    // Ends the exchange at once, whatever of the reply was sent (HTTP/2 resets the stream alone).
    virtual void close() = 0;
    // The handler has returned and its reply is complete; `reusable`: the connection may carry another.
    virtual void finish_request(bool reusable) = 0;
    virtual std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) = 0;
    // A handler vouched for the peer (Exchange::trust_connection).
    virtual void trust() = 0;
};

// The server's rules an exchange follows.
struct ExchangeRules {
    std::uint64_t max_body_bytes = 0;
    std::string body_too_large_text;
    std::size_t max_streams = 0;
    std::atomic<std::size_t>* open_streams = nullptr;
    const std::atomic<bool>* stopping = nullptr;
};

// Runs the handler for one request on the calling thread, completes whatever reply it left unfinished,
// and tells the connection.
void run_exchange(const std::shared_ptr<ConnectionLink>& link, const RequestHead& head, const ExchangeRules& rules,
                  const Handler& handler);

// The bytes of an HTTP/1.1 reply head.
std::string reply_head_text(int status, const Headers& headers, bool keep_alive,
                            std::optional<std::uint64_t> content_length, bool chunked);

}  // namespace http::serving
