/*
 * Gives a handler thread a blocking view of a connection that lives on the loop thread.
 * run_exchange builds one WorkerExchange per request; its methods turn the handler's calls into
 * ReplyParts, pass them through the ConnectionLink and wait in wait_for_loop for the result. A few
 * flags record how far the reply has come and whether the connection may carry another request.
 * Once the handler returns or throws, run() completes what is left of the reply and only then
 * reports the request finished. reply_head_text, which writes the HTTP/1.1 head, also serves the
 * connection's own refusals.
 */
#include "core/http_server/exchange.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "core/http_status.h"

namespace http::serving {
namespace {

// Starts a piece of work on the loop and waits for its completion; `broken` when the loop dropped it.
template <class T, class Start>
T wait_for_loop(Start&& start, T broken) {
    // Shared because the completion ends up in a std::function, which must be copyable, while a
    // promise can only be moved.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // The completion owns the promise alone, so a completion dropped unrun breaks it.
    start([promise = std::move(promise)](T value) mutable { promise->set_value(std::move(value)); });
    try {
        // Blocks the handler's thread, so this must not be called from the loop thread, which has
        // to run the completion.
        return future.get();
    } catch (const std::future_error&) {
        return broken;
    }
}

// A field whose name or value could end the head early is left out rather than sent.
bool sendable_field(const HeaderField& field) {
    // A value such as "a\r\nX: b" would otherwise add a second field to the reply. Names are held
    // to more: a colon or a blank in one would change where the name ends.
    auto breaks_line = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    auto bad_in_name = [&](char c) { return breaks_line(c) || c == ':' || c == ' ' || c == '\t'; };
    return !field.name.empty() && std::none_of(field.name.begin(), field.name.end(), bad_in_name) &&
           std::none_of(field.value.begin(), field.value.end(), breaks_line);
}

// For these statuses HTTP ends the message at the head, so body bytes sent after it would be read
// as the start of the next reply.
bool status_has_no_body(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Once closed_ is set, by a failed send or by the handler, later reads and writes fail without
// going to the loop. keep_alive_ starts from the request's head and is only ever lowered after
// that.
class WorkerExchange final : public Exchange {
  public:
    WorkerExchange(std::shared_ptr<ConnectionLink> link, const RequestHead& head, const ExchangeRules& rules)
        : link_(std::move(link)), rules_(rules) {
        request_.method = head.method;
        request_.target = head.target;
        request_.headers = head.headers;
        head_only_ = head.head_only;
        keep_alive_ = head.keep_alive;
        // A chunked request counts as having a body even if it proves empty, as its length is
        // unknown until read; "Content-Length: 0" does not count.
        has_body_ = head.chunked || head.content_length.value_or(0) > 0;
    }

    ~WorkerExchange() override {
        // The slot is held until the exchange is destroyed, not just until finish(), so it is also
        // returned when the handler throws or the stream's head could not be sent.
        if (stream_slot_)
            rules_.open_streams->fetch_sub(1);
    }

    const ServerRequest& request() const override { return request_; }

    // The outcome is kept: a body in body_, a refused one in body_fault_, a lost connection in
    // closed_. Later calls answer from these and do not ask the link again.
    Result<std::string> read_body() override {
        if (body_)
            return *body_;
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (body_fault_)
            return std::unexpected(body_fault_->reason);
        auto outcome =
            wait_for_loop<BodyOutcome>([&](auto done) { link_->read_body(rules_.max_body_bytes, std::move(done)); },
                                       BodyOutcome{{}, {}, "server stopped"});
        if (outcome.body) {
            body_ = std::move(*outcome.body);
            return *body_;
        }
        // After a failed read the position in the input is unknown, so no further request can be
        // taken from this connection.
        keep_alive_ = false;
        if (outcome.fault) {
            body_fault_ = outcome.fault;
            // Only the 413 is answered here. Other faults are left to the handler, and
            // complete_reply sends the fault's own status if the handler sends nothing.
            if (outcome.fault->status == 413) {
                (void)reply(413, {{"Content-Type", "text/plain; charset=utf-8"}}, rules_.body_too_large_text);
                return std::unexpected(
                    fmt::format("request body exceeds the limit of {} bytes", rules_.max_body_bytes));
            }
            return std::unexpected(outcome.fault->reason);
        }
        closed_ = true;
        return std::unexpected(fmt::format("read request body: {}", outcome.error));
    }

    Status reply(int status, const Headers& headers, std::string_view body) override {
        TRY(check_can_start());
        note_connection_header(headers);
        note_unread_body();
        const bool bodiless = status_has_no_body(status);
        ReplyPart part;
        part.head = head_of(status, headers, bodiless ? std::nullopt : std::optional<std::uint64_t>(body.size()), false,
                            bodiless);
        // A HEAD request still gets the length the body would have had: for a 1,200-byte body it
        // sees "Content-Length: 1200" and no bytes after the head.
        if (!head_only_ && !bodiless)
            part.body = std::string(body);
        part.last = true;
        // Set before sending, so a reply that fails on the way cannot be followed by a second one.
        head_sent_ = finished_ = true;
        return send(std::move(part), "write reply");
    }

    Status begin(int status, const Headers& headers, std::optional<std::uint64_t> content_length) override {
        TRY(check_can_start());
        note_connection_header(headers);
        note_unread_body();
        const bool bodiless = status_has_no_body(status);
        // Without a length, chunks mark where the body ends; a status that has no body needs
        // neither.
        chunked_ = !content_length && !bodiless;
        declared_ = content_length.value_or(0);
        head_sent_ = true;
        ReplyPart part;
        part.head = head_of(status, headers, content_length, chunked_, bodiless);
        // Nothing follows the head of a HEAD request or of a status without a body: the reply ends with it.
        part.last = finished_ = part.head->bodiless;
        return send(std::move(part), "write reply head");
    }

    Status begin_stream(int status, const Headers& headers) override {
        TRY(check_can_start());
        // Claims a slot without a lock. When another thread changes the counter first, the
        // exchange fails, reloads `open` and the cap is checked again, so two handlers cannot both
        // take the last slot.
        std::size_t open = rules_.open_streams->load();
        do {
            if (open >= rules_.max_streams) {
                keep_alive_ = false;
                (void)reply(503, {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "5"}},
                            "too many open streams");
                return std::unexpected(fmt::format("the server holds its limit of {} streams", rules_.max_streams));
            }
        } while (!rules_.open_streams->compare_exchange_weak(open, open + 1));
        stream_slot_ = true;
        return begin(status, headers, std::nullopt);
    }

    Status write(std::string_view piece) override {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        // A HEAD reply is finished with its head, yet write() still succeeds and drops the piece,
        // so a handler can use the same code for GET and HEAD.
        if (!head_sent_ || (finished_ && !head_only_))
            return std::unexpected(std::string("no reply body is open"));
        if (head_only_ || piece.empty())
            return {};
        written_ += piece.size();
        if (!chunked_ && written_ > declared_)
            keep_alive_ = false;  // the peer cannot tell where this reply ends
        return send(ReplyPart{{}, std::string(piece), false}, "write reply body");
    }

    Status finish() override {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (!head_sent_)
            return std::unexpected(std::string("no reply was started"));
        if (finished_)
            return {};
        finished_ = true;
        // With 10 bytes declared and 6 written the peer would wait for 4 more, so the connection
        // is closed to show the cut. The call itself still reports success.
        if (!chunked_ && written_ < declared_) {
            close_connection();
            return {};
        }
        return send(ReplyPart{{}, {}, true}, "write reply end");
    }

    void close_connection() override {
        if (closed_)
            return;
        closed_ = true;
        link_->close();
    }

    bool stopping() const override { return rules_.stopping->load(); }

    void trust_connection() override { link_->trust(); }

    std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) override {
        return link_->watch_hangup(std::move(on_gone));
    }

    // Runs the handler and completes whatever reply it left unfinished.
    void run(const Handler& handler) {
        try {
            handler(*this);
        } catch (...) {
            // Sending the 500 allocates and can throw in turn; an exception leaving a thread's
            // function would end the whole process.
            try {
                abandon();
            } catch (...) {
                closed_ = true;
            }
        }
        // Runs after a normal return and after a throw alike; when a reply is already finished or
        // the exchange closed, it does nothing.
        try {
            complete_reply();
        } catch (...) {
            closed_ = true;  // no memory to finish it: the connection goes
        }
        // Must come after the last send, as the connection ends the request once this has arrived
        // and the queue is empty. It is also called for a closed connection, so the server can
        // count the handler as done.
        link_->finish_request(!closed_ && keep_alive_ && !rules_.stopping->load());
    }

  private:
    ReplyHead head_of(int status, const Headers& headers, std::optional<std::uint64_t> content_length, bool chunked,
                      bool bodiless) const {
        // Takes keep_alive_ as it stands now, so the checks that may lower it have to run before
        // the head is built.
        return ReplyHead{status, headers, content_length, chunked, bodiless || head_only_, keep_alive_};
    }

    Status send(ReplyPart part, std::string_view what) {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        // For a piece in the middle of a reply this returns once the connection has written it,
        // which slows the handler to its reader's pace; for the last part it returns once queued.
        auto sent = wait_for_loop<Status>([&](auto done) { link_->send(std::move(part), std::move(done)); },
                                          std::unexpected(std::string("server stopped")));
        if (!sent) {
            closed_ = true;
            return std::unexpected(fmt::format("{}: {}", what, sent.error()));
        }
        return {};
    }

    void note_connection_header(const Headers& headers) {
        // When the handler announces the close itself, the connection has to follow, or the peer
        // would be told one thing and see another.
        if (auto connection = headers.get("Connection"); connection && header_name_equals(*connection, "close"))
            keep_alive_ = false;
    }

    // A reply that goes out before the request's body was read is the connection's last: reading and
    // dropping that body first would let its client hold the connection by sending it slowly.
    void note_unread_body() {
        // For example, a handler that rejects a POST by its headers alone, without calling
        // read_body, makes this the connection's last reply.
        if (has_body_ && !body_)
            keep_alive_ = false;
    }

    Status check_can_start() const {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (head_sent_)
            return std::unexpected(std::string("a reply was sent already"));
        return {};
    }

    void complete_reply() {
        if (closed_)
            return;
        if (head_sent_) {
            if (!finished_)
                (void)finish();
            return;
        }
        keep_alive_ = keep_alive_ && !body_fault_;
        // The handler gave up after a body that could not be parsed, so the client is told of that
        // fault and not of an internal error.
        if (body_fault_) {
            (void)reply(body_fault_->status, {{"Content-Type", "text/plain; charset=utf-8"}}, body_fault_->reason);
        } else {
            (void)reply(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "handler sent no reply");
        }
    }

    void abandon() {
        // While no head has gone out the client can still get a clean 500. After that the status
        // cannot be changed, and closing is the only way to show that the reply is incomplete.
        if (!head_sent_ && !closed_) {
            keep_alive_ = false;
            (void)reply(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "internal error");
        } else {
            close_connection();
        }
    }

    std::shared_ptr<ConnectionLink> link_;
    // A reference, so the rules must outlive the exchange.
    const ExchangeRules& rules_;
    ServerRequest request_;
    // Unset means not read yet; an empty string is a body that was read and had no bytes.
    std::optional<std::string> body_;
    std::optional<RequestFault> body_fault_;
    bool head_only_ = false;
    bool has_body_ = false;
    bool keep_alive_ = true;
    bool head_sent_ = false;
    bool finished_ = false;
    bool closed_ = false;
    bool chunked_ = false;
    bool stream_slot_ = false;
    // Compared with written_ only when the reply is not chunked.
    std::uint64_t declared_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace

std::string reply_head_text(int status, const Headers& headers, bool keep_alive,
                            std::optional<std::uint64_t> content_length, bool chunked) {
    std::string text = fmt::format("HTTP/1.1 {}\r\n", status_text(status));
    bool has_connection = false;
    for (const auto& field : headers.fields()) {
        // Framing fields from the handler are dropped, because the length or chunking given by the
        // arguments must match what is really sent.
        if (!sendable_field(field) || header_name_equals(field.name, "Content-Length") ||
            header_name_equals(field.name, "Transfer-Encoding"))
            continue;
        has_connection = has_connection || header_name_equals(field.name, "Connection");
        text += field.name;
        text += ": ";
        text += field.value;
        text += "\r\n";
    }
    if (content_length)
        text += fmt::format("Content-Length: {}\r\n", *content_length);
    else if (chunked)
        text += "Transfer-Encoding: chunked\r\n";
    // A Connection field supplied by the handler is kept as it is, and no second one is added.
    if (!keep_alive && !has_connection)
        text += "Connection: close\r\n";
    text += "\r\n";
    return text;
}

void run_exchange(const std::shared_ptr<ConnectionLink>& link, const RequestHead& head, const ExchangeRules& rules,
                  const Handler& handler) {
    // The exchange lives on this thread's stack, so a handler must not keep a reference to it
    // after returning.
    WorkerExchange exchange(link, head, rules);
    exchange.run(handler);
}

}  // namespace http::serving
