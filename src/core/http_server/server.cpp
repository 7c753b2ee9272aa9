#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "core/http_server/connection.h"
#include "core/http_server/server_state.h"
#include "core/http_server/transport.h"

namespace http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{50};

// An accept that fails because the listening socket itself is gone or no longer listens: waiting will not
// mend it. Every other failure (no descriptors, no memory, an aborted connection) may pass.
bool listener_is_broken(const serving::ErrorCode& ec) {
    if (ec.category() != boost::system::system_category())
        return false;
    switch (ec.value()) {
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
        case EOPNOTSUPP:
        case EFAULT:
            return true;
        default:
            return false;
    }
}

// What a plain-text peer that cannot be taken in reads before the server closes on it.
std::string_view busy_reply() {
    static const std::string text =
        serving::reply_head_text(503, {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "5"}}, false, 19,
                                 false) +
        "server at capacity\n";
    return text;
}

UniqueFd spare_descriptor() {
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace

Server::State::State(ServerOptions options_in, Handler handler_in)
    : options(std::move(options_in)),
      handler(std::move(handler_in)),
      pool(options.max_handler_threads, options.start_thread) {
    rules.max_body_bytes = options.max_body_bytes;
    rules.body_too_large_text = options.body_too_large_text;
    rules.max_streams = options.max_streams;
    rules.open_streams = &open_streams;
    rules.stopping = &stopping;
}

bool Server::State::hand_to_handler(const std::shared_ptr<serving::ConnectionLink>& link,
                                    const serving::RequestHead& head) {
    try {
        bool taken = pool.submit([this, link, head] {
            try {
                serving::run_exchange(link, head, rules, handler);
            } catch (...) {
                link->finish_request(false);
            }
        });
        if (taken)
            ++in_flight;
        return taken;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Server::State::request_finished() {
    --in_flight;
    if (stopping.load() && in_flight == 0)
        keep_running.reset();
}

// When the cap is reached one connection gives way to the newcomer, or the newcomer is refused. Only one no
// handler vouched for may go. First one that has asked for something and waits on its peer alone (for its
// next request, a request's body, or the peer to take a reply), the one that has waited longest since
// anything last moved, however freshly it asked: a client without the credential gains nothing by asking
// again and again. Then the one opened first, whatever it does: in its TLS handshake, before its first
// request, or busy with a handler (whose request may yet be vouched for, once a thread takes it up). A
// connection just opened is thus among the newest, and no peer can make its own look newer by trickling
// bytes or keeping handlers busy: a real client that connects while a crowd holds the server has, to finish
// its handshake and have its request taken up, as long as the crowd takes to open as many connections as
// the cap. When an address holds more than one of the connections not vouched for (the newcomer counted),
// the choice is made among those of the address (or addresses) holding the most, so a flood from one address
// evicts only its own: those waiting on their peer, and when all of them are busy with handlers its
// newcomer is refused, while a newcomer from another address ends one of them even so. Vouched-for
// connections never give way: the server is full of them only when a credential's holder holds every place.
bool Server::State::make_room(const std::string& peer) {
    if (connections.size() < options.max_connections)
        return true;
    std::map<std::string_view, std::size_t> held{{peer, 1}};
    for (const auto& connection : connections) {
        if (!connection->trusted())
            ++held[connection->peer()];
    }
    std::size_t most = 0;
    for (const auto& [address, count] : held)
        most = std::max(most, count);
    auto order = [](const serving::ServedConnection& connection) {
        auto since = connection.waiting_since();
        return connection.asked() && since ? std::pair{0, *since} : std::pair{1, connection.opened()};
    };
    // The first to go of those that may: from the addresses holding the most when `crowded`, and only
    // those waiting on their peer unless `busy_too`.
    auto choose = [&](bool crowded, bool busy_too) {
        std::shared_ptr<serving::ServedConnection> victim;
        for (const auto& connection : connections) {
            if (connection->trusted() || (!busy_too && !connection->waiting_since()) ||
                (crowded && held.at(connection->peer()) != most))
                continue;
            if (!victim || order(*connection) < order(*victim))
                victim = connection;
        }
        return victim;
    };
    std::shared_ptr<serving::ServedConnection> victim;
    if (most == 1) {
        victim = choose(false, true);
    } else {
        victim = choose(true, false);
        if (!victim && held.at(peer) != most)
            victim = choose(true, true);
    }
    if (!victim)
        return false;
    victim->shut();
    return true;
}

// Every descriptor of ours is closed on exec: a child started meanwhile (the web engine's processes
// among them) must not hold the listener or a connection. Asio's own accept does not ask for that.
tcp::socket Server::State::take_connection(serving::ErrorCode& ec) {
    tcp::socket socket(io);
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        return socket;
    }
    socket.assign(protocol, fd, ec);
    if (ec)
        ::close(fd);
    return socket;
}

void Server::State::accept_next() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](serving::ErrorCode ec) {
        if (stopping.load() || !acceptor.is_open() || ec == net::error::operation_aborted)
            return;
        try {
            tcp::socket socket(io);
            if (!ec)
                socket = take_connection(ec);
            if (!ec) {
                admit(std::move(socket));
            } else if (ec == net::error::would_block || ec == net::error::try_again ||
                       ec == net::error::connection_aborted || ec == net::error::interrupted) {
                // Gone before it was taken: wait for the next.
            } else if (ec == net::error::no_descriptors || ec.value() == ENFILE) {
                if (!refuse_without_descriptors())
                    return pause_accepting();
            } else if (listener_is_broken(ec)) {
                return fail(fmt::format("accept: {}", ec.message()));
            } else {
                return pause_accepting();
            }
        } catch (const std::exception&) {
            // No memory for this connection: its socket has closed; the next one may fare better.
        }
        accept_next();
    });
}

void Server::State::admit(tcp::socket socket) {
    serving::ErrorCode ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec)
        return;  // the peer has gone already
    std::string peer = remote.address().to_string();
    if (!make_room(peer)) {
        if (!tls)
            (void)::send(socket.native_handle(), busy_reply().data(), busy_reply().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return;  // the socket closes here
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto transport =
        tls ? serving::tls_transport(std::move(socket), *tls) : serving::plain_transport(std::move(socket));
    auto connection = std::make_shared<serving::Connection>(*this, std::move(transport), std::move(peer));
    connections.push_back(connection);
    connection->start(std::prev(connections.end()));
}

// Out of descriptors the waiting connection cannot be accepted, and would wait in the backlog until its
// peer gives up: the spare descriptor makes room to take it and close it at once.
bool Server::State::refuse_without_descriptors() {
    if (!reserve) {
        reserve = spare_descriptor();
        return false;
    }
    reserve.reset();
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        if (!tls)
            (void)::send(fd, busy_reply().data(), busy_reply().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
    }
    reserve = spare_descriptor();
    return fd >= 0;
}

void Server::State::pause_accepting() {
    accept_pause.expires_after(kAcceptRetryPause);
    accept_pause.async_wait([this](const serving::ErrorCode& ec) {
        if (!ec && !stopping.load())
            accept_next();
    });
}

void Server::State::fail(std::string why) {
    failure = std::move(why);
    stopping.store(true);
    close_everything();
}

void Server::State::close_everything() {
    serving::ErrorCode ignored;
    acceptor.close(ignored);
    accept_pause.cancel();
    auto all = connections;
    for (const auto& connection : all)
        connection->shut();
    if (in_flight == 0)
        keep_running.reset();
}

void Server::State::serve() {
    {
        std::lock_guard lock(run_mutex);
        running = true;
        served = true;
    }
    while (true) {
        try {
            io.run();
            break;
        } catch (...) {
            // A completion ran out of memory; its connection is lost, the others go on.
        }
    }
    pool.shut_down();
    {
        std::lock_guard lock(run_mutex);
        running = false;
    }
    run_ended.notify_all();
}

std::string ServerRequest::path() const {
    auto path = target.substr(0, target.find('?'));
    return path.empty() ? "/" : path;
}

std::string ServerRequest::query() const {
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

Result<std::unique_ptr<Server>> Server::open(ServerOptions options, Handler handler) {
    UniqueFd listener = std::move(options.listener);
    auto state = std::make_shared<State>(std::move(options), std::move(handler));
    const auto& where = state->options;
    if (where.tls)
        state->tls = TRY(serving::make_tls_context(*where.tls));
    serving::ErrorCode ec;
    auto& acceptor = state->acceptor;
    if (listener) {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
            ::fcntl(listener.get(), F_SETFD, FD_CLOEXEC) != 0)
            return std::unexpected(fmt::format("listener: {}", std::strerror(errno)));
        state->protocol = bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
        acceptor.assign(state->protocol, listener.get(), ec);
        if (ec)
            return std::unexpected(fmt::format("listener: {}", ec.message()));
        listener.release();
    } else {
        auto address = net::ip::make_address(where.address, ec);
        if (ec)
            return std::unexpected(fmt::format("invalid listening address {}: {}", where.address, ec.message()));
        tcp::endpoint endpoint(address, where.port);
        state->protocol = endpoint.protocol();
        // Opened here, closed on exec from the start (see take_connection).
        UniqueFd fd(::socket(state->protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!fd)
            return std::unexpected(
                fmt::format("cannot listen on {}:{}: {}", where.address, where.port, std::strerror(errno)));
        acceptor.assign(state->protocol, fd.get(), ec);
        if (!ec)
            fd.release();
        if (!ec)
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            return std::unexpected(fmt::format("cannot listen on {}:{}: {}", where.address, where.port, ec.message()));
    }
    // The spare-descriptor refusal accepts by hand and must never wait.
    acceptor.non_blocking(true, ec);
    state->port = acceptor.local_endpoint(ec).port();
    state->reserve = spare_descriptor();
    state->keep_running.emplace(state->io.get_executor());
    state->accept_next();
    return std::unique_ptr<Server>(new Server(std::move(state)));
}

Result<std::unique_ptr<Server>> Server::start(ServerOptions options, Handler handler) {
    auto server = TRY(open(std::move(options), std::move(handler)));
    try {
        server->state_->loop_thread = std::thread([state = server->state_.get()] { state->serve(); });
    } catch (const std::system_error& error) {
        return std::unexpected(fmt::format("cannot start the server's thread: {}", error.what()));
    }
    return server;
}

Server::~Server() {
    stop();
}

Status Server::run() {
    state_->serve();
    if (state_->failure)
        return std::unexpected(*state_->failure);
    return {};
}

std::uint16_t Server::port() const {
    return state_->port;
}

void Server::request_stop() {
    if (state_->stopping.exchange(true))
        return;
    net::post(state_->io, [state = state_.get()] { state->close_everything(); });
}

void Server::stop() {
    request_stop();
    auto& state = *state_;
    if (state.loop_thread.joinable()) {
        state.loop_thread.join();
        return;
    }
    std::unique_lock lock(state.run_mutex);
    if (!state.served) {
        // Nobody ever served: close what is open here, on the caller's thread.
        lock.unlock();
        state.serve();
        return;
    }
    state.run_ended.wait(lock, [&] { return !state.running; });
}

}  // namespace http
