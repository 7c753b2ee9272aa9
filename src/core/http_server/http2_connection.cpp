#include "core/http_server/http2_connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>

#include <boost/asio/post.hpp>

namespace http::serving {
namespace {

constexpr std::uint32_t kMaxConcurrentStreams = 100;
// The largest header list a request may have, as for HTTP/1.1 heads.
constexpr std::size_t kHeaderListLimit = 64 * 1024;
// HEADERS and CONTINUATION bytes of one header block: HPACK may shrink a list, never grow it much.
constexpr std::size_t kHeaderBlockLimit = kHeaderListLimit + 16 * 1024;
constexpr std::int32_t kStreamWindow = 64 * 1024;
constexpr std::int32_t kConnectionWindow = 1 << 20;
// Request bytes held for streams whose handlers have not read them yet, before the connection's window
// stops opening.
constexpr std::size_t kHeldBodyLimit = 1 << 20;
// Bytes of a reply sent in pieces that may wait for the peer's window before a piece waits too.
constexpr std::size_t kReplyAhead = 64 * 1024;
// Resets a client may send: a burst, then so many a second (the rapid-reset flood).
constexpr std::uint64_t kResetBurst = 1000;
constexpr std::uint64_t kResetsPerSecond = 33;
// SETTINGS and PING frames a client may send, which each cost us an answer: a burst, then so many a second.
constexpr double kControlBurst = 100;
constexpr double kControlPerSecond = 10;
// Every frame a client sends costs one from this allowance, counted from its head before nghttp2 reads it
// (nghttp2 drops some unseen: DATA or HEADERS on a stream it has closed), but SETTINGS and PING, which have a
// rate of their own. A frame that moves a request on pays its cost back and earns two more: a request's
// head, or body bytes or the body's end on a stream still open. Each frame of ours that the peer answers
// earns two as well (a reply's head or data: window updates answer them). So a client may send this many
// frames that move nothing (an empty DATA, WINDOW_UPDATE, PRIORITY, RST_STREAM, anything on a closed stream,
// a frame of a type nobody asked for) beyond two for each that does; past that its connection ends.
constexpr std::int64_t kFrameAllowance = 1000;
constexpr std::int64_t kFramesEarned = 2;
// How long a GOAWAY may take to go out before the connection closes anyway.
constexpr std::chrono::seconds kGoodbyeTime{1};
// Once it has, what the peer still sends is read and dropped this long (so much at most) before the close,
// so that the peer reads the GOAWAY rather than a connection reset.
constexpr std::chrono::milliseconds kGoodbyeLinger{500};
constexpr std::size_t kGoodbyeLingerBytes = 1 << 20;

bool is_connection_specific(std::string_view name) {
    for (std::string_view specific :
         {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "content-length"}) {
        if (header_name_equals(name, specific))
            return true;
    }
    return false;
}

bool sendable(const HeaderField& field) {
    auto breaks = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    auto bad_in_name = [&](char c) { return breaks(c) || c == ':' || c == ' ' || c == '\t'; };
    return !field.name.empty() && std::none_of(field.name.begin(), field.name.end(), bad_in_name) &&
           std::none_of(field.value.begin(), field.value.end(), breaks);
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// SETTINGS and PING each cost us an answer and have a rate of their own. We send no PING, so every PING
// acknowledgement is unasked for, and costs like any other frame.
bool costs_allowance(const nghttp2_frame_hd& hd) {
    return !((hd.type == NGHTTP2_SETTINGS || hd.type == NGHTTP2_PING) && !(hd.flags & NGHTTP2_FLAG_ACK));
}

nghttp2_nv field(const std::string& name, const std::string& value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

struct Http2Connection::Stream {
    explicit Stream(std::int32_t stream_id) : id(stream_id) {}

    const std::int32_t id;
    Clock::time_point last_moved = Clock::now();

    // The request.
    RequestHead head;
    std::string authority;
    std::string cookies;
    std::size_t header_bytes = 0;
    bool head_done = false;
    std::optional<RequestFault> fault;  // refused by the server itself
    bool remote_ended = false;
    std::string body;            // received and not yet handed to the handler
    std::uint64_t received = 0;  // body bytes in all
    std::size_t unconsumed = 0;  // received bytes not yet given back to the stream's window
    bool queued = false;
    bool dispatched = false;
    std::optional<std::uint64_t> body_limit;  // the handler reads the body, up to this
    std::function<void(BodyOutcome)> body_waiter;

    // The reply.
    bool responded = false;
    std::string out;  // body bytes nghttp2 has not taken yet, from out_taken on
    std::size_t out_taken = 0;
    bool out_last = false;
    bool deferred = false;
    bool reply_ended = false;  // its last frame has gone out
    std::deque<std::function<void(Status)>> held_sends;
    bool handler_done = false;
    bool closed = false;
    bool released = false;

    // From handler threads.
    std::mutex hangup_mutex;
    std::map<std::uint64_t, std::function<void()>> hangups;
    std::uint64_t next_watch = 0;
    bool hung_up = false;

    std::size_t unsent() const { return out.size() - out_taken; }
    // Its handler runs and waits for nothing from the peer.
    bool handler_at_work() const { return dispatched && !handler_done && !body_waiter; }
    bool waits_on_peer() const {
        const bool wants_input = head_done ? (!remote_ended && (!queued || body_waiter)) : true;
        return wants_input || (responded && unsent() > 0);
    }
    void fire_hangups() {
        std::lock_guard lock(hangup_mutex);
        if (hung_up)
            return;
        hung_up = true;
        for (auto& [id, on_gone] : hangups)
            on_gone();
        hangups.clear();
    }
};

// The ConnectionLink of one stream: an exchange's calls come from its handler thread and go to the loop.
class Http2Connection::StreamLink final : public ConnectionLink {
  public:
    StreamLink(std::shared_ptr<Http2Connection> connection, std::shared_ptr<Stream> stream)
        : connection_(std::move(connection)), stream_(std::move(stream)) {}

    void read_body(std::uint64_t limit, std::function<void(BodyOutcome)> done) override {
        connection_->on_loop([connection = connection_.get(), stream = stream_, limit, done = std::move(done)] {
            if (stream->closed || connection->closed_)
                return done(BodyOutcome{{}, {}, "connection closed"});
            stream->body_limit = limit;
            stream->body_waiter = std::move(done);
            stream->last_moved = Clock::now();
            connection->give_back(*stream);
            connection->feed_body(*stream);
            connection->flush();
        });
    }

    void send(ReplyPart part, std::function<void(Status)> done) override {
        connection_->on_loop(
            [connection = connection_.get(), stream = stream_, part = std::move(part), done = std::move(done)] {
                connection->deliver(*stream, std::move(part), std::move(done));
                connection->flush();
            });
    }

    void close() override {
        connection_->on_loop([connection = connection_.get(), stream = stream_] {
            if (!stream->closed && !connection->closed_) {
                nghttp2_submit_rst_stream(connection->session_.get(), NGHTTP2_FLAG_NONE, stream->id,
                                          NGHTTP2_INTERNAL_ERROR);
                connection->flush();
            }
        });
    }

    void finish_request(bool) override {
        connection_->on_loop([connection = connection_.get(), stream = stream_] {
            connection->server_.request_finished();
            stream->handler_done = true;
            connection->finish_stream(*stream);
            connection->flush();
        });
    }

    void trust() override {
        connection_->on_loop([connection = connection_.get()] { connection->ServedConnection::trust(); });
    }

    std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) override {
        std::unique_lock lock(stream_->hangup_mutex);
        if (stream_->hung_up) {
            lock.unlock();
            on_gone();
            return std::make_unique<Watch>(stream_, 0);
        }
        auto id = ++stream_->next_watch;
        stream_->hangups.emplace(id, std::move(on_gone));
        return std::make_unique<Watch>(stream_, id);
    }

  private:
    class Watch final : public HangupWatch {
      public:
        Watch(std::shared_ptr<Stream> stream, std::uint64_t id) : stream_(std::move(stream)), id_(id) {}
        ~Watch() override {
            std::lock_guard lock(stream_->hangup_mutex);
            stream_->hangups.erase(id_);
        }

      private:
        std::shared_ptr<Stream> stream_;
        std::uint64_t id_;
    };

    std::shared_ptr<Http2Connection> connection_;
    std::shared_ptr<Stream> stream_;
};

// Trampolines from nghttp2's C callbacks to the connection.
struct Http2Connection::Callbacks {
    static Http2Connection& of(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

    static int begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0;
        return of(user_data).on_begin_headers(frame->hd.stream_id);
    }
    static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                      const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user_data) {
        return of(user_data).on_header(frame->hd.stream_id, {reinterpret_cast<const char*>(name), name_length},
                                       {reinterpret_cast<const char*>(value), value_length});
    }
    static int begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user_data) {
        return of(user_data).on_begin_frame(*hd);
    }
    static int extension_chunk(nghttp2_session*, const nghttp2_frame_hd*, const std::uint8_t*, std::size_t, void*) {
        return 0;
    }
    static int unpack_extension(nghttp2_session*, void**, const nghttp2_frame_hd*, void*) { return NGHTTP2_ERR_CANCEL; }
    static int frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        return of(user_data).on_frame_recv(*frame);
    }
    static int data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                          std::size_t length, void* user_data) {
        return of(user_data).on_data(stream_id, data, length);
    }
    static int frame_sent(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        return of(user_data).on_frame_sent(*frame);
    }
    static int stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
        return of(user_data).on_stream_close(stream_id);
    }
    static ssize_t read_reply(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                              std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
        return of(user_data).read_reply(stream_id, buffer, length, flags);
    }
};

Http2Connection::Http2Connection(Server::State& server, std::unique_ptr<Transport> transport, std::string peer)
    : ServedConnection(std::move(peer)),
      server_(server),
      transport_(std::move(transport)),
      max_running_(std::max<std::size_t>(1, (server.options.max_handler_threads + 1) / 2)),
      frame_heads_(NGHTTP2_CLIENT_MAGIC_LEN),
      frame_allowance_(kFrameAllowance),
      control_tokens_(kControlBurst),
      write_deadline_(server.io),
      ticker_(server.io),
      goodbye_deadline_(server.io) {}

Http2Connection::~Http2Connection() {
    // The session goes first, while what its callbacks might touch still stands, and with nothing left to start.
    closed_ = true;
    waiting_.clear();
    session_.reset();
}

void Http2Connection::on_loop(std::function<void()> work) {
    boost::asio::post(server_.io, [self = shared_from_this(), work = std::move(work)] {
        try {
            work();
        } catch (...) {
            self->close_now();  // no memory left for this connection's work
        }
    });
}

void Http2Connection::start(Registry::iterator registered, std::string received) {
    registered_ = registered;
    is_registered_ = true;

    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_option* option = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0 || nghttp2_option_new(&option) != 0) {
        nghttp2_session_callbacks_del(callbacks);
        return close_now();
    }
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Callbacks::begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::header);
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, &Callbacks::begin_frame);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::data_chunk);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Callbacks::frame_sent);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::stream_close);
    // nghttp2 drops frames of types it does not know unseen. Taken as extensions they pass on_begin_frame,
    // where they count as frames that carry nothing, and are then dropped.
    for (unsigned type = NGHTTP2_ALTSVC; type <= 0xff; ++type)
        nghttp2_option_set_user_recv_extension_type(option, static_cast<std::uint8_t>(type));
    nghttp2_session_callbacks_set_on_extension_chunk_recv_callback(callbacks, &Callbacks::extension_chunk);
    nghttp2_session_callbacks_set_unpack_extension_callback(callbacks, &Callbacks::unpack_extension);
    // Windows open as handlers read their bodies, not as bytes arrive.
    nghttp2_option_set_no_auto_window_update(option, 1);
    nghttp2_option_set_no_closed_streams(option, 1);
    nghttp2_option_set_stream_reset_rate_limit(option, kResetBurst, kResetsPerSecond);
    nghttp2_option_set_max_continuations(option, 8);
    nghttp2_option_set_max_outbound_ack(option, 1000);
    nghttp2_option_set_max_settings(option, 32);
    nghttp2_session* session = nullptr;
    const int made = nghttp2_session_server_new2(&session, callbacks, this, option);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_option_del(option);
    if (made != 0)
        return close_now();
    session_.reset(session);

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kHeaderListLimit)},
    };
    nghttp2_submit_settings(session_.get(), NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(session_.get(), NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
    idle_since_ = Clock::now();
    tick();
    receive(received.data(), received.size());
}

bool Http2Connection::idle() const {
    return !closed_ && std::none_of(streams_.begin(), streams_.end(),
                                    [](const auto& entry) { return entry.second->handler_at_work(); });
}

ServedConnection::Clock::time_point Http2Connection::idle_since() const {
    auto since = idle_since_;
    for (const auto& [id, stream] : streams_)
        since = std::max(since, stream->last_moved);
    return since;
}

std::shared_ptr<Http2Connection::Stream> Http2Connection::find(std::int32_t id) const {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second;
}

void Http2Connection::receive(const char* data, std::size_t size) {
    if (closed_)
        return;
    if (size > 0 && !saying_goodbye_) {
        frame_heads_.scan({data, size}, [this](const nghttp2_frame_hd& hd) {
            if (costs_allowance(hd))
                --frame_allowance_;
        });
        auto taken = nghttp2_session_mem_recv(session_.get(), reinterpret_cast<const std::uint8_t*>(data), size);
        if (taken < 0) {
            // A protocol error: nghttp2 has queued its GOAWAY where it could.
            if (!saying_goodbye_)
                fail(NGHTTP2_PROTOCOL_ERROR);
            return;
        }
        // What the piece's frames paid back is in: a client still short has flooded.
        if (frame_allowance_ < 0)
            fail(NGHTTP2_ENHANCE_YOUR_CALM);
    }
    flush();
    keep_reading();
}

void Http2Connection::keep_reading() {
    if (reading_ || closed_ || (saying_goodbye_ && !lingering_))
        return;
    reading_ = true;
    transport_->read_some(
        scratch_.data(), scratch_.size(),
        [self = shared_from_this()](const ErrorCode& ec, std::size_t size) { self->on_read(ec, size); });
}

void Http2Connection::on_read(const ErrorCode& ec, std::size_t size) {
    reading_ = false;
    if (closed_)
        return;
    if (ec || size == 0)
        return close_now();  // the peer has gone: nobody to say goodbye to
    if (lingering_) {
        lingered_ += size;
        if (lingered_ > kGoodbyeLingerBytes)
            return close_now();
        return keep_reading();
    }
    receive(scratch_.data(), size);
}

void Http2Connection::linger() {
    if (lingering_)
        return;
    lingering_ = true;
    transport_->shutdown_send();
    goodbye_deadline_.expires_after(kGoodbyeLinger);
    goodbye_deadline_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
        if (!ec)
            self->close_now();
    });
    keep_reading();
}

void Http2Connection::flush() {
    if (closed_ || writing_)
        return;
    if (owed_ > 0 && buffered_ < kHeldBodyLimit) {
        nghttp2_session_consume_connection(session_.get(), owed_);
        owed_ = 0;
    }
    while (output_.size() < 64 * 1024) {
        const std::uint8_t* data = nullptr;
        auto length = nghttp2_session_mem_send(session_.get(), &data);
        if (length < 0)
            return close_now();
        if (length == 0)
            break;
        output_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    if (output_.empty()) {
        write_deadline_.cancel();
        if (!nghttp2_session_want_read(session_.get()) && !nghttp2_session_want_write(session_.get()))
            linger();
        return;
    }
    writing_ = true;
    write_deadline_.expires_after(server_.options.io_timeout);
    write_deadline_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
        if (!ec && self->writing_)
            self->close_now();
    });
    transport_->write_some(
        output_.data(), output_.size(),
        [self = shared_from_this()](const ErrorCode& ec, std::size_t size) { self->on_write(ec, size); });
}

void Http2Connection::on_write(const ErrorCode& ec, std::size_t size) {
    writing_ = false;
    if (closed_)
        return;
    if (ec)
        return close_now();
    output_.erase(0, size);
    flush();
}

int Http2Connection::on_begin_headers(std::int32_t id) {
    mark_asked();
    auto stream = std::make_shared<Stream>(id);
    streams_.emplace(id, stream);
    return 0;
}

int Http2Connection::on_header(std::int32_t id, std::string_view name, std::string_view value) {
    auto stream = find(id);
    if (!stream || stream->head_done)
        return 0;  // trailers: not passed on
    stream->header_bytes += name.size() + value.size() + 32;
    if (stream->header_bytes > kHeaderListLimit) {
        fail(NGHTTP2_ENHANCE_YOUR_CALM);
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    auto& head = stream->head;
    if (name == ":method") {
        head.method = value;
        head.head_only = value == "HEAD";
    } else if (name == ":path") {
        head.target = value;
    } else if (name == ":authority") {
        stream->authority = value;
    } else if (name.starts_with(':')) {
        // :scheme and the like: nghttp2 has checked them
    } else if (name == "cookie") {
        // HTTP/2 may split one Cookie field into several; handlers read it as one.
        if (!stream->cookies.empty())
            stream->cookies += "; ";
        stream->cookies += value;
    } else {
        if (name == "content-length") {
            std::uint64_t length = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec == std::errc() && end == value.data() + value.size())
                head.content_length = length;
        }
        head.headers.add(std::string(name), std::string(value));
    }
    return 0;
}

int Http2Connection::on_begin_frame(const nghttp2_frame_hd& hd) {
    if (hd.type == NGHTTP2_HEADERS || hd.type == NGHTTP2_CONTINUATION) {
        header_block_ += hd.length;
        if (header_block_ > kHeaderBlockLimit) {
            fail(NGHTTP2_ENHANCE_YOUR_CALM);
            return NGHTTP2_ERR_CALLBACK_FAILURE;
        }
        if (hd.flags & NGHTTP2_FLAG_END_HEADERS)
            header_block_ = 0;
    }
    unpaid_data_ = hd.type == NGHTTP2_DATA;
    return 0;
}

void Http2Connection::earn_frames(std::int64_t count) {
    frame_allowance_ = std::min(kFrameAllowance, frame_allowance_ + count);
}

int Http2Connection::on_frame_recv(const nghttp2_frame& frame) {
    if ((frame.hd.type == NGHTTP2_SETTINGS || frame.hd.type == NGHTTP2_PING) && !(frame.hd.flags & NGHTTP2_FLAG_ACK)) {
        // Each costs an answer: a flood of them ends the connection.
        auto now = Clock::now();
        control_tokens_ =
            std::min(kControlBurst, control_tokens_ + std::chrono::duration<double>(now - control_refilled_).count() *
                                                          kControlPerSecond);
        control_refilled_ = now;
        control_tokens_ -= 1;
        if (control_tokens_ < 0) {
            fail(NGHTTP2_ENHANCE_YOUR_CALM);
            return 0;
        }
    }
    if (frame.hd.type != NGHTTP2_HEADERS && frame.hd.type != NGHTTP2_DATA)
        return 0;
    auto stream = find(frame.hd.stream_id);
    if (!stream)
        return 0;
    // Only a head or body bytes move a request on: DATA frames without data do not hold a stream open. A
    // body's end moves it too, once.
    if (frame.hd.type == NGHTTP2_HEADERS) {
        stream->last_moved = Clock::now();
        earn_frames(1 + kFramesEarned);
    } else if (unpaid_data_ && (frame.hd.flags & NGHTTP2_FLAG_END_STREAM) && !stream->closed && !stream->remote_ended) {
        unpaid_data_ = false;
        earn_frames(1 + kFramesEarned);
    }
    if (frame.hd.type == NGHTTP2_HEADERS && !stream->head_done && (frame.hd.flags & NGHTTP2_FLAG_END_HEADERS)) {
        stream->head_done = true;
        auto& head = stream->head;
        // Handlers see the authority as HTTP/1.1's Host, first, unless the request sent a Host of its own.
        if (!stream->authority.empty() && !head.headers.contains("host")) {
            Headers headers{{"host", stream->authority}};
            for (const auto& field : head.headers.fields())
                headers.add(field.name, field.value);
            head.headers = std::move(headers);
        }
        if (!stream->cookies.empty())
            head.headers.add("cookie", std::move(stream->cookies));
        // A Host beside another authority names two servers (a proxy and this server could each believe a
        // different one), as two Host fields do over HTTP/1.1; nghttp2 resets a request with two itself.
        auto host = head.headers.get("host");
        if (host && !stream->authority.empty() && *host != stream->authority)
            stream->fault = RequestFault{400, "a Host field that differs from the request's authority"};
    }
    if (frame.hd.flags & NGHTTP2_FLAG_END_STREAM)
        stream->remote_ended = true;
    feed_body(*stream);
    ready(stream);
    return 0;
}

int Http2Connection::on_data(std::int32_t id, const std::uint8_t* data, std::size_t size) {
    auto stream = find(id);
    // The window of a stream gone or no longer read is given back at once.
    if (!stream || stream->closed) {
        nghttp2_session_consume_connection(session_.get(), size);
        return 0;
    }
    if (unpaid_data_ && size > 0) {
        // The frame carries data: what it cost comes back, with what it earns.
        unpaid_data_ = false;
        earn_frames(1 + kFramesEarned);
    }
    stream->last_moved = Clock::now();
    stream->received += size;
    const auto limit = stream->body_limit.value_or(server_.options.max_body_bytes);
    if (stream->received <= limit)
        stream->body.append(reinterpret_cast<const char*>(data), size);
    stream->unconsumed += size;
    buffered_ += size;
    if (buffered_ <= kHeldBodyLimit)
        nghttp2_session_consume_connection(session_.get(), size);
    else
        owed_ += size;
    if (stream->body_limit)
        give_back(*stream);
    feed_body(*stream);
    ready(stream);
    return 0;
}

// The bytes held for a stream whose handler reads them go back to the peer's windows.
void Http2Connection::give_back(Stream& stream) {
    if (stream.unconsumed == 0)
        return;
    buffered_ -= stream.unconsumed;
    if (!stream.closed)
        nghttp2_session_consume_stream(session_.get(), stream.id, stream.unconsumed);
    stream.unconsumed = 0;
}

// A request goes to a handler once it has ended, once it fills its window (a large upload) or outgrows
// the body limit, so that no handler waits on a client that has not sent its body.
void Http2Connection::ready(const std::shared_ptr<Stream>& stream) {
    if (stream->queued || !stream->head_done || stream->closed)
        return;
    if (stream->fault) {
        // The server's own refusal, at once: no handler sees the request.
        stream->queued = stream->handler_done = true;
        auto fault = *stream->fault;
        ReplyHead head{fault.status, {{"Content-Type", "text/plain; charset=utf-8"}}, fault.reason.size()};
        deliver(*stream, ReplyPart{std::move(head), std::move(fault.reason), true}, [](const Status&) {});
        return;
    }
    const auto enough = std::min<std::uint64_t>(kStreamWindow, server_.options.max_body_bytes + 1);
    if (!stream->remote_ended && stream->received < enough)
        return;
    stream->queued = true;
    waiting_.push_back(stream);
    dispatch();
}

void Http2Connection::dispatch() {
    while (running_ < max_running_ && !waiting_.empty() && !closed_ && !saying_goodbye_) {
        auto stream = std::move(waiting_.front());
        waiting_.pop_front();
        if (stream->closed)
            continue;
        ++running_;
        stream->dispatched = true;
        stream->last_moved = Clock::now();
        if (!server_.hand_to_handler(std::make_shared<StreamLink>(shared_from_this(), stream), stream->head)) {
            stream->handler_done = true;
            std::string text = "no thread is free to serve the request";
            ReplyHead head{503, {{"Content-Type", "text/plain; charset=utf-8"}}, text.size()};
            deliver(*stream, ReplyPart{std::move(head), std::move(text), true}, [](const Status&) {});
        }
    }
}

void Http2Connection::feed_body(Stream& stream) {
    if (!stream.body_waiter)
        return;
    std::optional<BodyOutcome> outcome;
    const auto limit = *stream.body_limit;
    if ((stream.head.content_length && *stream.head.content_length > limit) || stream.received > limit) {
        outcome = BodyOutcome{{}, RequestFault{413, "request body too large"}, {}};
    } else if (stream.closed) {
        outcome = BodyOutcome{{}, {}, "the peer reset the stream"};
    } else if (stream.remote_ended) {
        outcome = BodyOutcome{std::move(stream.body), {}, {}};
        stream.body.clear();
    }
    if (!outcome)
        return;
    auto done = std::move(stream.body_waiter);
    stream.body_waiter = nullptr;
    done(std::move(*outcome));
}

void Http2Connection::deliver(Stream& stream, ReplyPart part, std::function<void(Status)> done) {
    if (closed_ || saying_goodbye_ || stream.closed)
        return done(std::unexpected(std::string("connection closed")));
    stream.last_moved = Clock::now();
    if (stream.out_taken > 0 && stream.out_taken * 2 >= stream.out.size()) {
        stream.out.erase(0, stream.out_taken);
        stream.out_taken = 0;
    }
    stream.out += part.body;
    stream.out_last = stream.out_last || part.last;
    if (part.head) {
        const auto& head = *part.head;
        std::vector<std::string> texts;
        texts.reserve(2 * head.headers.size() + 4);
        texts.push_back(":status");
        texts.push_back(std::to_string(head.status));
        for (const auto& header : head.headers.fields()) {
            if (!sendable(header) || is_connection_specific(header.name))
                continue;
            texts.push_back(lowercase(header.name));
            texts.push_back(header.value);
        }
        if (head.content_length) {
            texts.push_back("content-length");
            texts.push_back(std::to_string(*head.content_length));
        }
        std::vector<nghttp2_nv> fields;
        for (std::size_t i = 0; i < texts.size(); i += 2)
            fields.push_back(field(texts[i], texts[i + 1]));
        stream.responded = true;
        int submitted = 0;
        if (stream.out_last && stream.unsent() == 0) {
            submitted = nghttp2_submit_response(session_.get(), stream.id, fields.data(), fields.size(), nullptr);
        } else {
            nghttp2_data_provider provider{};
            provider.read_callback = &Callbacks::read_reply;
            submitted = nghttp2_submit_response(session_.get(), stream.id, fields.data(), fields.size(), &provider);
        }
        if (submitted != 0)
            return done(std::unexpected(std::string("the stream cannot take a reply")));
    } else if (stream.deferred) {
        stream.deferred = false;
        nghttp2_session_resume_data(session_.get(), stream.id);
    }
    // A whole reply or a last piece is done at once; pieces wait while the peer lags far behind.
    if (part.last || stream.unsent() <= kReplyAhead)
        return done(Status{});
    stream.held_sends.push_back(std::move(done));
}

ssize_t Http2Connection::read_reply(std::int32_t id, std::uint8_t* buffer, std::size_t size, std::uint32_t* flags) {
    auto stream = find(id);
    if (!stream)
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const auto length = std::min(size, stream->unsent());
    std::memcpy(buffer, stream->out.data() + stream->out_taken, length);
    stream->out_taken += length;
    if (length > 0)
        stream->last_moved = Clock::now();
    if (stream->unsent() <= kReplyAhead)
        release_sends(*stream, Status{});
    if (stream->unsent() == 0) {
        stream->out.clear();
        stream->out_taken = 0;
        if (stream->out_last) {
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        } else if (length == 0) {
            stream->deferred = true;
            return NGHTTP2_ERR_DEFERRED;
        }
    }
    return static_cast<ssize_t>(length);
}

void Http2Connection::release_sends(Stream& stream, const Status& status) {
    auto held = std::move(stream.held_sends);
    stream.held_sends.clear();
    for (auto& done : held)
        done(status);
}

int Http2Connection::on_frame_sent(const nghttp2_frame& frame) {
    if (frame.hd.type == NGHTTP2_HEADERS || (frame.hd.type == NGHTTP2_DATA && frame.hd.length > 0))
        earn_frames(kFramesEarned);  // the peer's window updates answer these
    if ((frame.hd.type != NGHTTP2_HEADERS && frame.hd.type != NGHTTP2_DATA) ||
        !(frame.hd.flags & NGHTTP2_FLAG_END_STREAM))
        return 0;
    if (auto stream = find(frame.hd.stream_id)) {
        stream->reply_ended = true;
        finish_stream(*stream);
    }
    return 0;
}

// Once its handler is done and its reply has gone, a stream whose request is still coming in is reset:
// the body nobody reads is not waited for.
void Http2Connection::finish_stream(Stream& stream) {
    if (stream.handler_done && stream.reply_ended && !stream.remote_ended && !stream.closed)
        nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_NO_ERROR);
    if (stream.handler_done && stream.closed)
        request_done(stream);
}

int Http2Connection::on_stream_close(std::int32_t id) {
    auto found = streams_.find(id);
    if (found == streams_.end())
        return 0;
    auto stream = found->second;
    streams_.erase(found);
    end_stream(*stream);
    if (streams_.empty())
        idle_since_ = Clock::now();
    return 0;
}

void Http2Connection::end_stream(Stream& stream) {
    stream.closed = true;
    if (stream.unconsumed > 0) {
        buffered_ -= stream.unconsumed;
        stream.unconsumed = 0;
    }
    stream.fire_hangups();
    feed_body(stream);
    release_sends(stream, std::unexpected(std::string("the stream was closed")));
    if (!stream.dispatched)
        stream.handler_done = true;
    finish_stream(stream);
}

// A stream's place among the connection's running handlers is free once its handler is done and the
// stream closed.
void Http2Connection::request_done(Stream& stream) {
    if (stream.released || !stream.dispatched)
        return;
    stream.released = true;
    --running_;
    dispatch();
}

void Http2Connection::tick() {
    if (closed_)
        return;
    const auto now = Clock::now();
    const auto& options = server_.options;
    if (!saying_goodbye_) {
        for (const auto& [id, stream] : streams_) {
            if (stream->waits_on_peer() && now - stream->last_moved > options.io_timeout)
                return fail(NGHTTP2_NO_ERROR);
        }
        if (streams_.empty() && now - idle_since_ > options.idle_timeout)
            return fail(NGHTTP2_NO_ERROR);
    }
    auto period = std::clamp<std::chrono::milliseconds>(options.io_timeout / 4, std::chrono::milliseconds(10),
                                                        std::chrono::seconds(1));
    ticker_.expires_after(period);
    ticker_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
        if (!ec)
            self->tick();
    });
}

// Ends the connection: a GOAWAY with `error_code`, whatever is queued, then the close.
void Http2Connection::fail(std::uint32_t error_code) {
    if (closed_ || saying_goodbye_)
        return;
    saying_goodbye_ = true;
    nghttp2_session_terminate_session(session_.get(), error_code);
    if (is_registered_) {
        is_registered_ = false;
        server_.connections.erase(registered_);
    }
    // Handlers of its streams learn at once; the GOAWAY goes out after the nghttp2 call in progress.
    auto streams = streams_;
    for (auto& [id, stream] : streams) {
        stream->closed = true;
        stream->fire_hangups();
        feed_body(*stream);
        release_sends(*stream, std::unexpected(std::string("connection closed")));
    }
    waiting_.clear();
    goodbye_deadline_.expires_after(kGoodbyeTime);
    goodbye_deadline_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
        if (!ec)
            self->close_now();
    });
    boost::asio::post(server_.io, [self = shared_from_this()] { self->flush(); });
}

void Http2Connection::shut() {
    if (!session_)
        return close_now();
    fail(NGHTTP2_NO_ERROR);
}

void Http2Connection::close_now() {
    if (closed_)
        return;
    auto keep = shared_from_this();  // the registry may hold the last reference
    closed_ = true;
    write_deadline_.cancel();
    ticker_.cancel();
    goodbye_deadline_.cancel();
    transport_->close();
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [id, stream] : streams) {
        stream->closed = true;
        stream->fire_hangups();
        feed_body(*stream);
        release_sends(*stream, std::unexpected(std::string("connection closed")));
    }
    waiting_.clear();
    if (is_registered_) {
        is_registered_ = false;
        server_.connections.erase(registered_);
    }
    // nghttp2 may still be in a call up the stack; the session goes with the connection.
}

}  // namespace http::serving
