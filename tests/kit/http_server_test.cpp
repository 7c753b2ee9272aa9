// What the server core does on its own: replies handlers leave out, idle and malformed connections.
#include "core/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/unique_fd.h"
#include "support/curl_fetch.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<http::Server> start(http::Handler handler, http::ServerOptions options = {}) {
    auto server = http::Server::start(std::move(options), std::move(handler));
    if (!server)
        throw std::runtime_error(server.error());
    return std::move(*server);
}

std::string url(const http::Server& server, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
}

// A raw TCP connection to the server, for what clients do not normally send.
UniqueFd connect_to(const http::Server& server) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

// Everything the server sends until it closes the connection.
std::string read_until_closed(int fd) {
    std::string received;
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(HttpServer, HandlerWithoutAReplyGets500) {
    struct Case {
        const char* name;
        http::Handler handler;
    };
    const Case cases[] = {
        {"returned silently", [](http::Exchange&) {}},
        {"threw", [](http::Exchange&) { throw std::runtime_error("boom"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start(c.handler);
        auto got = test_support::fetch(url(*server, "/"));
        ASSERT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, 500);
    }
}

TEST(HttpServer, ConnectionThatSendsNothingIsClosedAfterTheReadTimeout) {
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); },
                        http::ServerOptions{.read_timeout = 200ms});
    auto idle = connect_to(*server);
    ASSERT_TRUE(idle);

    // Others are served meanwhile.
    EXPECT_EQ(test_support::fetch(url(*server, "/")).status, 200);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_until_closed(idle.get()), "");
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, 5s);
}

TEST(HttpServer, MalformedRequestGets400) {
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); });
    auto fd = connect_to(*server);
    ASSERT_TRUE(fd);
    std::string garbage = "NOT HTTP AT ALL\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
    EXPECT_TRUE(read_until_closed(fd.get()).starts_with("HTTP/1.1 400")) << "no 400 reply";
}

TEST(HttpServer, PortInUseIsAnError) {
    auto first = start([](http::Exchange&) {});
    auto second = http::Server::start(http::ServerOptions{.port = first->port()}, [](http::Exchange&) {});
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("cannot listen on 127.0.0.1:" + std::to_string(first->port())), std::string::npos)
        << second.error();
}

TEST(HttpServer, ServesAHandedInListenerWithTheCallersTooLargeText) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 16), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    http::ServerOptions options;
    options.listener = std::move(listener);
    options.max_body_bytes = 4;
    options.body_too_large_text = "body over the limit";
    auto server = start(
        [](http::Exchange& exchange) {
            if (exchange.read_body())
                (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    EXPECT_EQ(server->port(), ntohs(address.sin_port));
    test_support::FetchOptions post{.method = "POST", .headers = {"Expect:"}, .body = "12345", .send_body = true};
    auto got = test_support::fetch(url(*server, "/"), post);
    EXPECT_EQ(got.status, 413);
    EXPECT_EQ(got.body, "body over the limit");
    post.body = "1234";
    EXPECT_EQ(test_support::fetch(url(*server, "/"), post).status, 200);
}

TEST(HttpServer, HangupWatchFiresWhenThePeerGoes) {
    std::promise<void> gone;
    std::atomic<bool> fired{false};
    auto server = start([&](http::Exchange& exchange) {
        auto watch = exchange.watch_hangup([&] {
            fired = true;
            gone.set_value();
        });
        // A wait that is not on the connection.
        for (int i = 0; i < 500 && !fired; ++i)
            std::this_thread::sleep_for(10ms);
    });
    auto fd = connect_to(*server);
    ASSERT_TRUE(fd);
    std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(100ms);
    fd.reset();
    EXPECT_EQ(gone.get_future().wait_for(3s), std::future_status::ready);
}

}  // namespace
