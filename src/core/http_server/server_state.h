// What a server's loop thread, its connections and its handler threads share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/http_server.h"
#include "core/http_server/exchange.h"
#include "core/http_server/handler_pool.h"
#include "core/http_server/served_connection.h"
#include "core/unique_fd.h"

namespace boost::asio::ssl {
class context;
}

namespace http {

struct Server::State {
    State(ServerOptions options, Handler handler);

    ServerOptions options;
    Handler handler;
    serving::ExchangeRules rules;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> open_streams{0};

    boost::asio::io_context io{1};
    boost::asio::ip::tcp::acceptor acceptor{io};
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4();  // the listener's
    boost::asio::steady_timer accept_pause{io};
    std::shared_ptr<boost::asio::ssl::context> tls;
    serving::HandlerPool pool;
    std::uint16_t port = 0;

    // Loop thread only.
    serving::ServedConnection::Registry connections;
    std::size_t in_flight = 0;  // requests handed to handlers and not yet finished
    // A spare descriptor, given up for a moment to accept and refuse a connection when none are left.
    UniqueFd reserve;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running;

    // Who serves: the thread start() made, or a caller's thread in run().
    std::thread loop_thread;
    std::mutex run_mutex;
    std::condition_variable run_ended;
    bool running = false;
    bool served = false;

    // Why serving ended on its own (the listener broke), for run() to return; loop thread until then.
    std::optional<std::string> failure;

    // Loop thread: a request has its head; runs its handler on a handler thread. False when no thread
    // could be had.
    bool hand_to_handler(const std::shared_ptr<serving::ConnectionLink>& link, const serving::RequestHead& head);
    // Loop thread: a handler has returned.
    void request_finished();
    // Loop thread: makes room for one more connection from `peer`; false when none can give way.
    bool make_room(const std::string& peer);

    void accept_next();
    boost::asio::ip::tcp::socket take_connection(boost::system::error_code& ec);
    void admit(boost::asio::ip::tcp::socket socket);
    bool refuse_without_descriptors();
    void pause_accepting();
    void fail(std::string why);
    void close_everything();
    void serve();
};

}  // namespace http
