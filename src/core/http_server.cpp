/*
 * Accepts TCP connections on one thread and gives each a thread of its own, which reads requests
 * with synchronous Beast calls, over plain TCP or TLS, and runs the handler on them. An exchange
 * object turns the handler's calls into bytes on the stream and tracks whether the connection can
 * carry another request. The shared state holds the stop flag, the acceptor and a mutex-guarded
 * list of connections. Stopping sets the flag, closes the acceptor, shuts down the sockets still
 * in use so that blocked reads return, and then joins the threads.
 */
#include "core/http_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <utility>  // before Asio, whose headers use std::exchange without including it

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// After a reply that left request bytes unread, the input is drained this long before closing, so the
// peer reads the reply instead of a connection reset.
constexpr int kLingerMs = 500;
// Caps the drain at 1 MiB, since a peer that keeps sending starts the time limit anew with each
// read.
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::chrono::milliseconds kAcceptRetryPause{50};

// Waits until the descriptor is readable; false when `timeout_ms` passed first.
bool wait_readable(int fd, int timeout_ms, beast::error_code& ec) {
    pollfd entry{fd, POLLIN, 0};
    while (true) {
        int ready = ::poll(&entry, 1, timeout_ms);
        if (ready > 0)
            return true;
        if (ready == 0) {
            ec = net::error::timed_out;
            return false;
        }
        if (errno != EINTR) {
            ec.assign(errno, beast::system_category());
            return false;
        }
    }
}

// A TCP stream for the synchronous Beast calls whose reads give up after the read timeout, or at a
// deadline while one is set (the TLS handshake). A TLS stream wraps it as its next layer.
class TimedSocket {
  public:
    using lowest_layer_type = tcp::socket::lowest_layer_type;
    using executor_type = tcp::socket::executor_type;

    TimedSocket(tcp::socket socket, std::optional<std::chrono::milliseconds> read_timeout)
        : socket_(std::move(socket)), read_timeout_(read_timeout) {}

    tcp::socket& socket() { return socket_; }
    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    executor_type get_executor() { return socket_.get_executor(); }

    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        ec = {};
        std::optional<std::chrono::milliseconds> wait = read_timeout_;
        if (deadline_) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            // A deadline already passed leaves a negative rest, which poll() would take as no
            // timeout at all, so it is raised to 0. The shorter limit then wins: with a read
            // timeout of 30000 ms and 4000 ms left, this read waits 4000 ms.
            left = std::max(left, std::chrono::milliseconds(0));
            wait = wait ? std::min(*wait, left) : left;
        }
        // With neither a timeout nor a deadline, the poll is skipped and the read blocks in the
        // socket itself.
        if (wait && !wait_readable(socket_.native_handle(), static_cast<int>(wait->count()), ec))
            return 0;
        return socket_.read_some(buffers, ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        auto n = read_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        return socket_.write_some(buffers, ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        return socket_.write_some(buffers);
    }

  private:
    tcp::socket socket_;
    std::optional<std::chrono::milliseconds> read_timeout_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

using TlsStream = ssl::stream<TimedSocket>;

tcp::socket& raw_socket(TimedSocket& stream) {
    return stream.socket();
}
tcp::socket& raw_socket(TlsStream& stream) {
    return stream.next_layer().socket();
}

// Offers only HTTP/1.1 by ALPN: a client that asks for h2 alone gets no protocol named and speaks
// HTTP/1.1, which is all this server serves.
int select_http11(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                  unsigned int offered_length, void*) {
    // ALPN's wire form: a length byte, 8, then the 8 characters of the name. It is static because
    // the selected pointer may point into it and is used after this call returns.
    static const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, out_length, kHttp11, sizeof kHttp11, offered, offered_length) ==
        OPENSSL_NPN_NEGOTIATED) {
        *out = selected;
        return SSL_TLSEXT_ERR_OK;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

// Each step runs only if those before it succeeded, so `ec` holds the first failure. A certificate
// and a key can each be well formed and still not belong together, hence the separate check.
Result<std::unique_ptr<ssl::context>> make_tls_context(const TlsIdentity& identity) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    beast::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         ec);
    if (!ec)
        context->use_certificate_chain(net::buffer(identity.certificate_pem), ec);
    if (!ec)
        context->use_private_key(net::buffer(identity.private_key_pem), ssl::context::pem, ec);
    if (ec)
        return std::unexpected(fmt::format("TLS identity: {}", ec.message()));
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        return std::unexpected(std::string("TLS identity: the private key does not match the certificate"));
    SSL_CTX_set_alpn_select_cb(context->native_handle(), &select_http11, nullptr);
    return context;
}

// Calls back once when the peer hangs up (or the connection is shut down), until destroyed.
class PollHangupWatch final : public HangupWatch {
  public:
    // The thread sleeps in poll() on the connection and on an eventfd that serves only to wake it.
    // POLLIN is not requested for the connection, so further request data does not end the wait.
    // `on_gone` runs on this thread and must not destroy the watch, whose destructor joins it.
    PollHangupWatch(int fd, std::function<void()> on_gone) : wake_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this, fd, on_gone = std::move(on_gone)] {
            pollfd entries[2] = {{fd, POLLRDHUP, 0}, {wake_.get(), POLLIN, 0}};
            while (true) {
                int ready = ::poll(entries, 2, -1);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0 || entries[1].revents)
                    return;
                if (entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
                    on_gone();
                    return;
                }
            }
        });
    }
    // A callback already under way finishes before the join returns, so what `on_gone` uses can be
    // released afterwards.
    ~PollHangupWatch() override {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }

  private:
    UniqueFd wake_;
    std::thread thread_;
};

// Tells malformed requests, which get a 400, from connections that ended. Beast's HTTP errors
// share one category, taken here from one of its members. The two excluded errors mean that the
// peer stopped sending; timeouts and socket errors belong to other categories.
bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

Status failed(std::string_view what, const beast::error_code& ec) {
    return std::unexpected(fmt::format("{}: {}", what, ec.message()));
}

}  // namespace

// The accept thread and the connection threads reach this through plain pointers, so it must
// outlive them; Server::stop() joins them first. The mutex guards `connections` and the fields of
// its entries.
struct Server::State {
    ServerOptions options;
    Handler handler;
    std::unique_ptr<ssl::context> tls;
    net::io_context io;
    tcp::acceptor acceptor{io};
    net::steady_timer retry_timer{io};
    std::uint16_t port = 0;
    std::thread accept_thread;
    std::atomic<bool> stopping{false};

    struct Connection {
        std::thread thread;
        int fd = -1;  // -1 once the connection's thread no longer uses its socket
        bool done = false;
    };
    std::mutex mutex;
    // A list, because each connection's thread keeps an iterator to its own entry, which stays
    // valid when other entries go or when its own is spliced into another list.
    std::list<Connection> connections;

    void accept_next();
    void serve(tcp::socket socket, std::list<Connection>::iterator self);
    template <class Stream>
    void serve_stream(Stream& stream);
    void close_all_connections();
    void join_finished();
};

namespace {

// Carries one request and its reply. The reply goes out whole through reply(), or as begin(), some
// write() calls and finish(). `head_sent_` admits a single start, `finished_` ends the body, and
// `closed_` makes later replies and writes fail. `keep_alive_` starts from the request and
// afterwards only ever turns false, so a step that rules out reuse is not overruled later.
template <class Stream>
class ConnectionExchange final : public Exchange {
  public:
    ConnectionExchange(Stream& stream, beast::flat_buffer& buffer, bhttp::request_parser<bhttp::string_body>& parser,
                       Server::State& state)
        : stream_(stream), buffer_(buffer), parser_(parser), state_(state) {
        const auto& head = parser_.get();
        request_.method = std::string(head.method_string());
        request_.target = std::string(head.target());
        for (const auto& field : head) {
            request_.headers.add(std::string(field.name_string()), std::string(field.value()));
        }
        head_only_ = head.method() == bhttp::verb::head;
        keep_alive_ = head.keep_alive();
    }

    const ServerRequest& request() const override { return request_; }

    Result<std::string> read_body() override {
        if (body_read_)
            return body_;
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        const auto limit = state_.options.max_body_bytes;
        // A declared length is judged before the body is parsed or a 100 Continue sent: with a
        // limit of 1000, "Content-Length: 1500" is refused at once. A chunked body declares no
        // length and is caught by the parser's limit during the read.
        if (parser_.content_length() && *parser_.content_length() > limit)
            return refuse_too_large();
        if (!parser_.is_done()) {
            // The client may hold back its body until it sees 100 Continue. Once a reply head is
            // out, that line would land behind or inside the reply, so it is left out, as when
            // reusable() drains the body.
            auto expect = request_.headers.get("Expect");
            if (expect && header_name_equals(*expect, "100-continue") && !head_sent_) {
                beast::error_code ec;
                net::write(stream_, net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
            }
            parser_.body_limit(limit);
            beast::error_code ec;
            bhttp::read(stream_, buffer_, parser_, ec);
            if (ec == bhttp::error::body_limit)
                return refuse_too_large();
            if (ec) {
                close_connection();
                return std::unexpected(fmt::format("read request body: {}", ec.message()));
            }
        }
        body_ = std::move(parser_.get().body());
        body_read_ = true;
        return body_;
    }

    Status reply(int status, const Headers& headers, std::string_view body) override {
        TRY(check_can_start());
        bhttp::response<bhttp::string_body> response;
        fill_head(response, status, headers);
        // A reply to HEAD states the length its body would have, such as 12 for a 12-byte body,
        // but sends none of it.
        if (head_only_) {
            response.content_length(body.size());
        } else {
            response.body() = std::string(body);
            response.prepare_payload();
        }
        beast::error_code ec;
        bhttp::write(stream_, response, ec);
        // Set even when the write failed, as part of the reply may be out and a second one must
        // not follow.
        head_sent_ = finished_ = true;
        if (ec) {
            close_connection();
            return failed("write reply", ec);
        }
        return {};
    }

    Status begin(int status, const Headers& headers, std::optional<std::uint64_t> content_length) override {
        TRY(check_can_start());
        bhttp::response<bhttp::empty_body> response;
        fill_head(response, status, headers);
        // Without a length the body goes out in chunks, and the last chunk marks its end. With
        // one, `declared_` lets write() and finish() compare the promise with what was sent.
        chunked_ = !content_length;
        declared_ = content_length.value_or(0);
        if (content_length) {
            response.content_length(*content_length);
        } else {
            response.chunked(true);
        }
        bhttp::response_serializer<bhttp::empty_body> serializer{response};
        beast::error_code ec;
        bhttp::write_header(stream_, serializer, ec);
        head_sent_ = true;
        if (ec) {
            close_connection();
            return failed("write reply head", ec);
        }
        return {};
    }

    Status write(std::string_view piece) override {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (!head_sent_ || finished_)
            return std::unexpected(std::string("no reply body is open"));
        // An empty piece is skipped because a chunk of size zero would end a chunked body.
        if (head_only_ || piece.empty())
            return {};
        beast::error_code ec;
        if (chunked_) {
            net::write(stream_, bhttp::make_chunk(net::const_buffer(piece.data(), piece.size())), ec);
        } else {
            net::write(stream_, net::const_buffer(piece.data(), piece.size()), ec);
            written_ += piece.size();
            if (written_ > declared_)
                keep_alive_ = false;  // the peer cannot tell where this reply ends
        }
        if (ec) {
            close_connection();
            return failed("write reply body", ec);
        }
        return {};
    }

    Status finish() override {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (!head_sent_)
            return std::unexpected(std::string("no reply was started"));
        if (finished_)
            return {};
        finished_ = true;
        if (head_only_)
            return {};
        if (chunked_) {
            beast::error_code ec;
            net::write(stream_, bhttp::make_chunk_last(), ec);
            if (ec) {
                close_connection();
                return failed("write reply end", ec);
            }
        } else if (written_ < declared_) {
            // With 10 bytes declared and 7 written, the peer would take the first 3 bytes of the
            // next reply as the rest of this body. Closing shows it that the reply was cut short.
            close_connection();
        }
        return {};
    }

    // Shuts the socket down but leaves the descriptor open, since the connection list and a
    // hang-up watch may still hold its number, which the system could otherwise give to another
    // socket. It closes when serve() ends.
    void close_connection() override {
        if (closed_)
            return;
        closed_ = true;
        beast::error_code ec;
        raw_socket(stream_).shutdown(tcp::socket::shutdown_both, ec);
    }

    bool stopping() const override { return state_.stopping.load(); }

    // The watch borrows the descriptor, so it must be destroyed before the connection's socket
    // closes.
    std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) override {
        return std::make_unique<PollHangupWatch>(raw_socket(stream_).native_handle(), std::move(on_gone));
    }

    // Runs the handler and completes whatever reply it left unfinished.
    void run(const Handler& handler) {
        try {
            handler(*this);
        } catch (const std::exception& e) {
            abandon(e.what());
        } catch (...) {
            abandon("unknown exception");
        }
        // From here on, either the connection is closed or a reply gets finished, so reusable()
        // never meets a half-sent body.
        if (closed_)
            return;
        if (!head_sent_) {
            (void)reply(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "handler sent no reply");
        } else if (!finished_) {
            (void)finish();
        }
    }

    // Whether the connection can carry the next request.
    bool reusable() {
        if (closed_ || !keep_alive_ || state_.stopping.load())
            return false;
        if (!parser_.is_done()) {
            // An unread body is read and dropped so the next request starts where it should.
            if (!read_body())
                return false;
        }
        return true;
    }

    bool left_input_unread() const { return !parser_.is_done(); }

  private:
    template <class Body>
    void fill_head(bhttp::response<Body>& response, int status, const Headers& headers) {
        response.version(11);
        response.result(static_cast<unsigned>(status));
        for (const auto& field : headers.fields())
            response.insert(field.name, field.value);
        // A handler can force a close with "Connection: close" but cannot bring back a keep-alive
        // ruled out earlier. The final keep_alive() call comes after the handler's fields so that
        // the Connection field sent agrees with the decision.
        if (auto connection = headers.get("Connection"); connection && header_name_equals(*connection, "close")) {
            keep_alive_ = false;
        }
        response.keep_alive(keep_alive_);
    }

    Status check_can_start() const {
        if (closed_)
            return std::unexpected(std::string("connection closed"));
        if (head_sent_)
            return std::unexpected(std::string("a reply was sent already"));
        return {};
    }

    // The rest of the body stays unread, hence no keep-alive. If a reply has already begun, as
    // when reusable() drains the body, reply() declines and only the error is returned. Otherwise
    // the 413 is the reply, and a handler that tries to send its own gets an error.
    Result<std::string> refuse_too_large() {
        keep_alive_ = false;
        (void)reply(413, {{"Content-Type", "text/plain; charset=utf-8"}}, state_.options.body_too_large_text);
        return std::unexpected(
            fmt::format("request body exceeds the limit of {} bytes", state_.options.max_body_bytes));
    }

    void abandon(const char* why) {
        (void)why;
        if (!head_sent_ && !closed_) {
            (void)reply(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "internal error");
        } else {
            close_connection();
        }
    }

    Stream& stream_;
    beast::flat_buffer& buffer_;
    bhttp::request_parser<bhttp::string_body>& parser_;
    Server::State& state_;
    ServerRequest request_;
    std::string body_;
    bool head_only_ = false;
    bool keep_alive_ = true;
    bool body_read_ = false;
    bool head_sent_ = false;
    bool finished_ = false;
    bool closed_ = false;
    bool chunked_ = false;
    std::uint64_t declared_ = 0;
    std::uint64_t written_ = 0;
};

// Closes our sending side, then reads and drops what the peer still sends for a short while.
void linger_close(tcp::socket& socket) {
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    char scratch[16 * 1024];
    std::size_t drained = 0;
    // The cap is tested before each read, so the total can pass it by less than one scratch
    // buffer. Over TLS these are the encrypted bytes, dropped without being decrypted.
    while (drained < kLingerBytes && wait_readable(socket.native_handle(), kLingerMs, ec)) {
        auto n = socket.read_some(net::buffer(scratch), ec);
        if (ec || n == 0)
            break;
        drained += n;
    }
}

template <class Stream>
void serve_connection(Stream& stream, Server::State& state) {
    // Lives across requests: a read may bring in the start of the next request, and those bytes
    // must still be there for the next parser, which is made anew for each message.
    beast::flat_buffer buffer;
    while (!state.stopping.load()) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kHeaderLimit);
        // The body limit is applied when a handler reads the body, so it can answer from the head first.
        // (No limit is spelled as the largest one: this Beast compares a length against an empty limit as
        // if the limit were exceeded.)
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::error_code ec;
        bhttp::read_header(stream, buffer, parser, ec);
        if (ec) {
            // Other errors, such as a read timeout on an idle connection or the peer closing
            // between requests, end the connection without a reply.
            if (is_parse_error(ec)) {
                net::write(stream,
                           net::buffer(std::string_view(
                               "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
                           ec);
                linger_close(raw_socket(stream));
            }
            return;
        }
        ConnectionExchange<Stream> exchange(stream, buffer, parser, state);
        exchange.run(state.handler);
        if (!exchange.reusable()) {
            if (exchange.left_input_unread())
                linger_close(raw_socket(stream));
            return;
        }
    }
}

}  // namespace

void Server::State::accept_next() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor aborts the pending accept. The is_open() test covers a retry whose
        // pause had already run out at that moment: its accept fails with another error and must
        // not lead to further retries.
        if (ec == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Running out of descriptors and the like pass; try again after a short pause.
            retry_timer.expires_after(kAcceptRetryPause);
            retry_timer.async_wait([this](beast::error_code wait_ec) {
                if (!wait_ec)
                    accept_next();
            });
            return;
        }
        join_finished();
        {
            // Held until the entry is complete, since close_all_connections() may walk the list
            // from another thread. The new thread also needs this mutex before it can mark itself
            // done.
            std::lock_guard lock(mutex);
            auto self = connections.emplace(connections.end());
            self->fd = socket.native_handle();
            self->thread =
                std::thread([this, self, socket = std::move(socket)]() mutable { serve(std::move(socket), self); });
        }
        accept_next();
    });
}

template <class Stream>
void Server::State::serve_stream(Stream& stream) {
    if (!stopping.load())
        serve_connection(stream, *this);
    beast::error_code ec;
    raw_socket(stream).shutdown(tcp::socket::shutdown_send, ec);
}

void Server::State::serve(tcp::socket socket, std::list<Connection>::iterator self) {
    {
        TimedSocket timed(std::move(socket), options.read_timeout);
        if (tls) {
            TlsStream stream(std::move(timed), *tls);
            // The read timeout starts anew with each read, while this deadline bounds the
            // handshake's reads as a whole. It is cleared afterwards so that requests are subject
            // to the read timeout alone.
            stream.next_layer().set_deadline(std::chrono::steady_clock::now() + options.handshake_timeout);
            beast::error_code ec;
            stream.handshake(ssl::stream_base::server, ec);
            stream.next_layer().set_deadline(std::nullopt);
            if (!ec) {
                serve_stream(stream);
            } else {
                raw_socket(stream).shutdown(tcp::socket::shutdown_both, ec);
            }
            // Declared after the stream, the lock is released before the stream is destroyed. So
            // `fd` is cleared first and the socket closes second, and close_all_connections()
            // cannot shut down a number the system has given out again. The plain branch keeps the
            // same order.
            std::lock_guard lock(mutex);
            self->fd = -1;
        } else {
            serve_stream(timed);
            std::lock_guard lock(mutex);
            self->fd = -1;
        }
    }  // the socket closes here, after it left the list that close_all_connections() walks
    std::lock_guard lock(mutex);
    self->done = true;
}

// Wakes threads blocked on their sockets: after the shutdown their reads return and they end by
// themselves. Closing the descriptors is left to those threads.
void Server::State::close_all_connections() {
    std::lock_guard lock(mutex);
    for (auto& connection : connections) {
        if (connection.fd >= 0)
            ::shutdown(connection.fd, SHUT_RDWR);
    }
}

void Server::State::join_finished() {
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            // Taken before the splice, after which `it` belongs to `finished` and stepping on from
            // it would leave `connections`.
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), connections, it);
            it = next;
        }
    }
    for (auto& connection : finished)
        connection.thread.join();
}

Status check_tls_identity(const TlsIdentity& identity) {
    TRY(make_tls_context(identity));
    return {};
}

// The target "/a?x=1" gives "/a", and "?x=1", with nothing before the mark, gives "/".
std::string ServerRequest::path() const {
    auto path = target.substr(0, target.find('?'));
    return path.empty() ? "/" : path;
}

// Splits at the first '?', so "/a?x=1?y" gives "x=1?y". A target without a mark and one that ends
// in it both give an empty string.
std::string ServerRequest::query() const {
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

Result<std::unique_ptr<Server>> Server::start(ServerOptions options, Handler handler) {
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    state->handler = std::move(handler);
    auto& where = state->options;
    if (where.tls)
        state->tls = TRY(make_tls_context(*where.tls));
    beast::error_code ec;
    auto& acceptor = state->acceptor;
    if (where.listener) {
        // A listener handed in must already be bound and listening, as neither is done here. Its
        // address family is looked up because assign() needs the protocol.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(where.listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return std::unexpected(fmt::format("listener: {}", std::strerror(errno)));
        // The acceptor owns the descriptor only once assign() has succeeded, so `listener` gives
        // it up after the error check.
        acceptor.assign(bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), where.listener.get(), ec);
        if (ec)
            return std::unexpected(fmt::format("listener: {}", ec.message()));
        where.listener.release();
    } else {
        auto address = net::ip::make_address(where.address, ec);
        if (ec)
            return std::unexpected(fmt::format("invalid listening address {}: {}", where.address, ec.message()));
        tcp::endpoint endpoint(address, where.port);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            return std::unexpected(fmt::format("cannot listen on {}:{}: {}", where.address, where.port, ec.message()));
    }
    // Asked of the socket, since with port 0 the system chooses the number.
    state->port = acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, because run() returns at once when it
    // has no work.
    state->accept_next();
    state->accept_thread = std::thread([raw = state.get()] { raw->io.run(); });
    return std::unique_ptr<Server>(new Server(std::move(state)));
}

Server::~Server() {
    stop();
}

std::uint16_t Server::port() const {
    return state_->port;
}

// Returns without waiting for any thread. The flag is set first, so that threads woken by the
// shutdown see it and take no further request. The acceptor and the timer are in use on the accept
// thread, so closing them is posted there.
void Server::request_stop() {
    state_->stopping.store(true);
    net::post(state_->io, [raw = state_.get()] {
        beast::error_code ec;
        raw->acceptor.close(ec);
        raw->retry_timer.cancel();
    });
    state_->close_all_connections();
}

// Waits for running handlers to return, so a handler that called it would wait for its own thread.
// A repeated call, as from the destructor, finds nothing left to join.
void Server::stop() {
    request_stop();
    // Once this thread has ended, no new entry can join the list, which the second sweep and the
    // splice below depend on.
    if (state_->accept_thread.joinable())
        state_->accept_thread.join();
    // Connections accepted while the stop was on its way are closed now too.
    state_->close_all_connections();
    // Joined outside the lock, because threads still running need the mutex to clear `fd` and set
    // `done`. Their iterators stay valid in `all`.
    std::list<State::Connection> all;
    {
        std::lock_guard lock(state_->mutex);
        all.splice(all.end(), state_->connections);
    }
    for (auto& connection : all)
        connection.thread.join();
}

}  // namespace http
