/*
 * Drives one connection through its phases on the loop thread, from handshake through requests to
 * a lingering end or an immediate close. Bytes read gather in input_, which process_input feeds to
 * the parser; a complete head goes to a handler thread, and what that handler sends comes back
 * through on_loop and queues in writes_. At most one read and one write are outstanding, guarded
 * by reading_ and writing_. Phase, buffers and timers belong to the loop thread and need no lock;
 * the hangup callbacks are shared with handler threads under hangup_mutex_. Setting the phase to
 * Closed turns late completions into no-ops.
 */
#include "core/http_server/connection.h"

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "core/http_server/http2_connection.h"

namespace http::serving {
namespace {

constexpr std::uint32_t kHeadLimit = 64 * 1024;
// Bytes read ahead while a handler runs (a pipelined request, an unread body) before reading pauses;
// reading on notices a peer that hangs up.
constexpr std::size_t kReadAhead = 64 * 1024;
// After our last reply the peer's input is read and dropped this long before closing, so the peer reads
// the reply instead of a connection reset.
constexpr std::chrono::milliseconds kLingerTime{500};
// Compared with lingered_, which also counts what is dropped while a refusal is being written;
// linger() starts the count again from zero.
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Keep-alive is passed as false, so the head carries "Connection: close". For the 503 in
// head_complete the reason is 38 characters long, which gives "Content-Length: 38".
std::string fault_reply_bytes(const RequestFault& fault) {
    return reply_head_text(fault.status, {{"Content-Type", "text/plain; charset=utf-8"}}, false, fault.reason.size(),
                           false) +
           fault.reason;
}

}  // namespace

// Holds a shared reference to the connection, so the mutex and the map its destructor uses outlive
// a connection that has already left the registry.
class Connection::Watch final : public HangupWatch {
  public:
    Watch(std::shared_ptr<Connection> connection, std::uint64_t id) : connection_(std::move(connection)), id_(id) {}
    ~Watch() override {
        // Taking the lock waits for a call in progress, so none comes after the watch is gone.
        std::lock_guard lock(connection_->hangup_mutex_);
        connection_->hangups_.erase(id_);
    }

  private:
    std::shared_ptr<Connection> connection_;
    std::uint64_t id_;
};

Connection::Connection(Server::State& server, std::unique_ptr<Transport> transport, std::string peer)
    : ServedConnection(std::move(peer)),
      server_(server),
      transport_(std::move(transport)),
      input_deadline_(server.io),
      output_deadline_(server.io) {}

Connection::~Connection() = default;

// The posted closure holds a reference to the connection, so callers may capture a bare `this` in
// their work. Posting also keeps work in the order a handler thread issued it: its sends run
// before its finish_request.
void Connection::on_loop(std::function<void()> work) {
    boost::asio::post(server_.io, [self = shared_from_this(), work = std::move(work)] {
        try {
            work();
        } catch (...) {
            self->shut();  // no memory left for this connection's work
        }
    });
}

void Connection::start(Registry::iterator registered) {
    registered_ = registered;
    is_registered_ = true;
    phase_ = Phase::Handshake;
    idle_since_ = Clock::now();
    arm_input(server_.options.handshake_timeout);
    transport_->handshake([self = shared_from_this()](const ErrorCode& ec) { self->on_handshake(ec); });
}

bool Connection::idle() const {
    return phase_ == Phase::WaitingHead || phase_ == Phase::Lingering || phase_ == Phase::Refusing ||
           (phase_ == Phase::InFlight && (body_waiter_ || handler_done_));
}

void Connection::on_handshake(const ErrorCode& ec) {
    // The handshake deadline may have shut the connection before this completion ran.
    if (phase_ != Phase::Handshake)
        return;
    if (ec)
        return shut();
    next_request();
}

// Resets what belongs to one request but keeps input_: bytes of a pipelined request may be there
// already, and the process_input call at the end takes them up without waiting for another read.
void Connection::next_request() {
    phase_ = Phase::WaitingHead;
    head_started_ = false;
    replied_ = false;
    body_waiter_ = nullptr;
    handler_done_ = false;
    parser_ = std::make_unique<RequestParser>(kHeadLimit);
    idle_since_ = Clock::now();
    arm_input(server_.options.idle_timeout);
    process_input();
}

void Connection::process_input() {
    if (phase_ == Phase::WaitingHead && !input_.empty()) {
        if (!head_started_) {
            // From its first byte a head has the header timeout to be complete.
            head_started_ = true;
            arm_input(server_.options.header_timeout);
        }
        if (opens_http2())
            return switch_to_http2();
        if (!may_be_http2_) {
            auto step = parser_->feed(input_);
            input_.erase(0, step.consumed);
            if (step.fault)
                return refuse(*step.fault);
            if (parser_->head_done())
                return head_complete();
        }
    } else if (phase_ == Phase::InFlight && body_waiter_) {
        feed_body();
    }
    if (phase_ == Phase::WaitingHead && eof_ && (input_.empty() || may_be_http2_))
        return shut();
    keep_reading();
}

// While what came so far may still be the preface, says no and leaves it unparsed.
bool Connection::opens_http2() {
    // With "PRI" received, three bytes match, so the answer is no but the flag stays up and the
    // bytes wait in input_. With "POST" the second byte differs, the flag drops for good and the
    // HTTP/1.1 parser gets the input. Only all 24 bytes of the preface give yes.
    if (!may_be_http2_)
        return false;
    const auto length = std::min(input_.size(), kHttp2Preface.size());
    if (input_.compare(0, length, kHttp2Preface, 0, length) != 0) {
        may_be_http2_ = false;
        return false;
    }
    return length == kHttp2Preface.size();
}

void Connection::switch_to_http2() {
    auto keep = shared_from_this();  // the registry holds the last reference until the switch
    // Closed without shut(), because the transport lives on in the successor. No read is
    // outstanding here: the preface is completed by on_read, which has just cleared reading_.
    phase_ = Phase::Closed;
    disarm(input_deadline_, input_generation_);
    disarm(output_deadline_, output_generation_);
    auto successor = std::make_shared<Http2Connection>(server_, std::move(transport_), peer());
    successor->succeed(*this);
    // The registry slot is reused rather than erased, so the iterator stays valid and passes to
    // the successor.
    is_registered_ = false;
    *registered_ = successor;
    // The input still begins with the preface, since opens_http2 compares without consuming.
    successor->start(registered_, std::move(input_));
}

void Connection::head_complete() {
    may_be_http2_ = false;
    mark_asked();
    if (auto fault = parser_->framing_fault())
        return refuse(*fault);
    phase_ = Phase::InFlight;
    // The header deadline ends here. While the handler runs there is no limit on input until it
    // asks for the body, and read_body arms one then.
    disarm(input_deadline_, input_generation_);
    if (!server_.hand_to_handler(shared_from_this(), parser_->head()))
        return refuse({503, "no thread is free to serve the request"});
    keep_reading();
}

// Tries to settle the waiting body read with what has arrived. A fault wins over completion, and a
// hangup counts only if the body is still incomplete, so a peer that sends everything and then
// closes still has its body delivered.
void Connection::feed_body() {
    auto step = parser_->feed(input_);
    input_.erase(0, step.consumed);
    std::optional<BodyOutcome> outcome;
    if (step.fault) {
        outcome = BodyOutcome{{}, step.fault, {}};
    } else if (parser_->done()) {
        outcome = BodyOutcome{parser_->take_body(), {}, {}};
    } else if (eof_) {
        outcome = BodyOutcome{{}, {}, "the peer closed the connection"};
    }
    if (!outcome)
        return;
    disarm(input_deadline_, input_generation_);
    // The waiter is taken out before it is called, so it cannot run twice. The explicit nullptr
    // matters because a moved-from std::function has an unspecified state, and idle() and
    // process_input test this member.
    auto done = std::move(body_waiter_);
    body_waiter_ = nullptr;
    done(std::move(*outcome));
}

void Connection::refuse(const RequestFault& fault) {
    mark_asked();
    phase_ = Phase::Refusing;
    idle_since_ = Clock::now();
    // From here the output deadline armed by write_more limits the refusal, until linger() arms
    // the input timer again.
    disarm(input_deadline_, input_generation_);
    // shut() also runs this callback, with the phase already Closed; the check keeps it from
    // starting to linger then.
    writes_.push_back({fault_reply_bytes(fault), [self = shared_from_this()](const Status&) {
                           if (self->phase_ == Phase::Refusing)
                               self->linger();
                       }});
    if (!writing_)
        write_more();
    keep_reading();
}

void Connection::keep_reading() {
    // scratch_ is the single read buffer, so a second read must not start before the first
    // completes.
    if (reading_ || eof_ || phase_ == Phase::Closed || phase_ == Phase::Handshake)
        return;
    // Since the check comes before a read of up to 16 KiB, input_ can pass the mark: at 65,535
    // bytes one more read may bring it to 81,919. Reading resumes when the handler asks for the
    // body or the next request begins.
    if (phase_ == Phase::InFlight && !body_waiter_ && input_.size() >= kReadAhead)
        return;
    reading_ = true;
    transport_->read_some(
        scratch_.data(), scratch_.size(),
        [self = shared_from_this()](const ErrorCode& ec, std::size_t size) { self->on_read(ec, size); });
}

void Connection::on_read(const ErrorCode& ec, std::size_t size) {
    reading_ = false;
    if (phase_ == Phase::Closed)
        return;
    if (ec || size == 0) {
        eof_ = true;
        // End of input does not close a connection whose handler is running: a peer may have
        // closed only its sending side and still read the reply.
        if (phase_ == Phase::InFlight)
            return peer_gone();
        if (phase_ == Phase::Refusing)
            return;  // the refusal is still being written; it ends the connection itself
        return shut();
    }
    if (phase_ == Phase::Lingering || phase_ == Phase::Refusing) {
        lingered_ += size;
        if (lingered_ > kLingerBytes)
            return shut();
        return keep_reading();
    }
    input_.append(scratch_.data(), size);
    // Only bytes that arrive while the handler waits for the body renew this limit; read-ahead
    // does not.
    if (phase_ == Phase::InFlight && body_waiter_) {
        arm_input(server_.options.io_timeout);  // the body moves
        idle_since_ = Clock::now();
    }
    process_input();
}

// Hangup watchers are told first; then a pending body read is settled, either from the bytes
// already in input_ or as a failure, so its handler does not stay blocked.
void Connection::peer_gone() {
    fire_hangups();
    if (body_waiter_)
        feed_body();
}

void Connection::write_more() {
    // The queue has drained. If the handler returned earlier, finish_request left the end of the
    // request to this point.
    if (writes_.empty() || phase_ == Phase::Closed) {
        writing_ = false;
        disarm(output_deadline_, output_generation_);
        if (phase_ == Phase::InFlight && handler_done_)
            end_request();
        return;
    }
    writing_ = true;
    // The transport reads straight from the queued string, so the entry must stay in place until
    // on_write. Appending to a deque leaves references to its elements valid.
    const auto& front = writes_.front();
    // Armed anew for each partial write, so the limit is on a write that stalls and not on the
    // whole reply.
    arm_output();
    transport_->write_some(
        front.bytes.data() + front_sent_, front.bytes.size() - front_sent_,
        [self = shared_from_this()](const ErrorCode& ec, std::size_t size) { self->on_write(ec, size); });
}

void Connection::on_write(const ErrorCode& ec, std::size_t size) {
    if (phase_ == Phase::Closed)
        return;
    if (ec)
        return shut();
    front_sent_ += size;
    if (size > 0)
        idle_since_ = Clock::now();  // the reply moves
    // A write may take only part of the entry. If 4,096 of 10,000 bytes go out, front_sent_ is
    // 4,096 and the next write covers the remaining 5,904.
    if (front_sent_ == writes_.front().bytes.size()) {
        // The entry is removed before its callback runs, because the callback may shut the
        // connection, which empties writes_. The write_more call that follows checks for both an
        // empty queue and a closed phase.
        auto done = std::move(writes_.front().done);
        writes_.pop_front();
        front_sent_ = 0;
        if (done)
            done(Status{});
    }
    write_more();
}

void Connection::linger() {
    if (phase_ == Phase::Closed)
        return;
    if (eof_)
        return shut();
    phase_ = Phase::Lingering;
    idle_since_ = Clock::now();
    lingered_ = 0;
    transport_->shutdown_send();
    // Not renewed by later reads, so lingering ends after this time even if the peer keeps
    // sending.
    arm_input(kLingerTime);
    keep_reading();
}

// The one way to Closed apart from the HTTP/2 switch. The phase changes first, so callbacks run
// below that come back here return at once. Hangup watchers, a waiting body read and queued writes
// are all completed, which releases handler threads blocked on them; the registry entry goes last.
void Connection::shut() {
    if (phase_ == Phase::Closed)
        return;
    auto keep = shared_from_this();  // the registry may hold the last reference
    phase_ = Phase::Closed;
    disarm(input_deadline_, input_generation_);
    disarm(output_deadline_, output_generation_);
    transport_->close();
    fire_hangups();
    if (body_waiter_) {
        auto done = std::move(body_waiter_);
        body_waiter_ = nullptr;
        done(BodyOutcome{{}, {}, "connection closed"});
    }
    auto writes = std::move(writes_);
    writes_.clear();
    for (auto& write : writes) {
        if (write.done)
            write.done(std::unexpected(std::string("connection closed")));
    }
    if (is_registered_) {
        is_registered_ = false;
        server_.connections.erase(registered_);
    }
}

void Connection::arm_input(std::chrono::milliseconds limit) {
    // An expiry already queued on the loop can no longer be cancelled and arrives without an
    // error. Its older generation number marks it as stale, so it cannot close a connection whose
    // timer was armed again or disarmed.
    auto generation = ++input_generation_;
    input_deadline_.expires_after(limit);
    input_deadline_.async_wait([self = shared_from_this(), generation](const ErrorCode& ec) {
        if (!ec && generation == self->input_generation_)
            self->shut();
    });
}

void Connection::arm_output() {
    auto generation = ++output_generation_;
    output_deadline_.expires_after(server_.options.io_timeout);
    output_deadline_.async_wait([self = shared_from_this(), generation](const ErrorCode& ec) {
        if (!ec && generation == self->output_generation_)
            self->shut();
    });
}

void Connection::disarm(boost::asio::steady_timer& timer, std::uint64_t& generation) {
    ++generation;
    timer.cancel();
}

void Connection::fire_hangups() {
    // The callbacks run with the mutex held, so they must be short and must not destroy a watch of
    // this connection or add one, which would take the same mutex again.
    std::lock_guard lock(hangup_mutex_);
    if (hung_up_)
        return;
    hung_up_ = true;
    for (auto& [id, on_gone] : hangups_)
        on_gone();
    hangups_.clear();
}

void Connection::read_body(std::uint64_t limit, std::function<void(BodyOutcome)> done) {
    on_loop([this, limit, done = std::move(done)]() mutable {
        if (phase_ != Phase::InFlight)
            return done(BodyOutcome{{}, {}, "connection closed"});
        parser_->want_body(limit);
        // A body announced over the limit is refused at once, without asking the peer to send it.
        const auto& head = parser_->head();
        const bool over_limit = head.content_length && *head.content_length > limit;
        // The interim reply goes out only when the client may still be holding its body back: none
        // of it has arrived, no reply has begun and the announced length is within the limit.
        if (head.expects_continue && !over_limit && !replied_ && !parser_->done() && input_.empty()) {
            writes_.push_back({"HTTP/1.1 100 Continue\r\n\r\n", nullptr});
            if (!writing_)
                write_more();
        }
        // Set before feed_body, which delivers through it; a body read ahead in full completes
        // right here.
        body_waiter_ = std::move(done);
        idle_since_ = Clock::now();
        arm_input(server_.options.io_timeout);
        feed_body();
        keep_reading();
    });
}

void Connection::send(ReplyPart part, std::function<void(Status)> done) {
    on_loop([this, part = std::move(part), done = std::move(done)]() mutable {
        if (phase_ != Phase::InFlight)
            return done(std::unexpected(std::string("connection closed")));
        std::string bytes;
        if (part.head) {
            const auto& head = *part.head;
            // Remembered in a member, because later parts of the same reply come without a head.
            chunked_reply_ = head.chunked && !head.bodiless;
            bytes = reply_head_text(head.status, head.headers, head.keep_alive, head.content_length, head.chunked);
        }
        // The size is in hexadecimal: a 26-byte piece is framed as "1a", CRLF, the bytes, CRLF. An
        // empty piece must not be framed, since a zero-size chunk ends the body.
        if (chunked_reply_ && !part.body.empty())
            bytes += fmt::format("{:x}\r\n{}\r\n", part.body.size(), part.body);
        else
            bytes += part.body;
        if (chunked_reply_ && part.last)
            bytes += "0\r\n\r\n";
        // Happens, for example, when finish() ends a reply of declared length: the bytes are
        // already out and no terminator is needed.
        if (bytes.empty())
            return done(Status{});
        replied_ = true;
        // A reply's end does not hold its handler: the connection writes it out, and the request ends once it
        // is out (finish_request). Pieces before it wait for the peer to take them, so a reply sent in pieces
        // keeps pace with its reader.
        if (part.last) {
            writes_.push_back({std::move(bytes), nullptr});
            done(Status{});
        } else {
            writes_.push_back({std::move(bytes), std::move(done)});
        }
        if (!writing_)
            write_more();
    });
}

void Connection::close() {
    on_loop([this] { shut(); });
}

void Connection::finish_request(bool reusable) {
    on_loop([this, reusable] {
        // Comes before the phase check, so the server hears of the handler's return even when the
        // connection closed in the meantime.
        server_.request_finished();
        if (phase_ != Phase::InFlight)
            return;
        handler_done_ = true;
        reusable_ = reusable;
        idle_since_ = Clock::now();
        if (!writing_)
            end_request();  // otherwise once the reply is out
    });
}

void Connection::end_request() {
    // A body left unread ends the connection: the exchange said so in its reply.
    if (!reusable_ || eof_ || !parser_->done())
        return linger();
    next_request();
}

void Connection::trust() {
    // The qualified call reaches the base class; an unqualified one would post this same function
    // again without end.
    on_loop([this] { ServedConnection::trust(); });
}

std::unique_ptr<HangupWatch> Connection::watch_hangup(std::function<void()> on_gone) {
    std::unique_lock lock(hangup_mutex_);
    if (hung_up_) {
        // Unlocked before the callback, which may then use the connection's watches. Registered
        // ids start at 1, so the watch with id 0 erases nothing.
        lock.unlock();
        on_gone();
        return std::make_unique<Watch>(shared_from_this(), 0);
    }
    auto id = ++next_watch_;
    hangups_.emplace(id, std::move(on_gone));
    return std::make_unique<Watch>(shared_from_this(), id);
}

}  // namespace http::serving
