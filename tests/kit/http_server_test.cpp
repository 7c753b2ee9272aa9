// What the server core does on its own: replies handlers leave out, idle, slow and malformed connections,
// and its limits under clients that hold connections, descriptors and threads.
#include "core/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "support/curl_fetch.h"
#include "support/test_certificate.h"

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

// Connects a socket made earlier (so a test can connect when no descriptor is left to make one). Its reads
// give up after a minute, a bound on a hang: a test that waits for the server to answer or close fails then.
bool connect_socket(int fd, const http::Server& server) {
    const timeval wait{.tv_sec = 60, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A raw TCP connection to the server, for what clients do not normally send.
UniqueFd connect_to(const http::Server& server) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connect_socket(fd.get(), server))
        return UniqueFd();
    return fd;
}

bool send_text(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Whether the server has closed the connection within `wait` (it reads the end of the stream).
bool closed_within(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Everything the server sends until it closes the connection.
std::string read_until_closed(int fd) {
    std::string received;
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            ADD_FAILURE() << "the server neither wrote nor closed for a minute, after: " << received;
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

TEST(HttpServer, SilentAndSlowClientsAreClosedByTheirTimeouts) {
    http::ServerOptions options;
    options.idle_timeout = 300ms;
    options.header_timeout = 300ms;
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); }, std::move(options));
    auto silent = connect_to(*server);
    auto slow = connect_to(*server);
    ASSERT_TRUE(silent && slow);
    // A head that never ends, a byte at a time for as long as the connection lasts: the header timeout counts
    // from its first byte, so only that timeout can close it (a minute only bounds a hang on a busy machine).
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        for (int i = 0; trickling && send_text(slow.get(), i == 0 ? "GET / HTTP/1.1\r\n" : "X"); ++i)
            std::this_thread::sleep_for(50ms);
    });

    // Others are served meanwhile.
    EXPECT_EQ(test_support::fetch(url(*server, "/")).status, 200);
    EXPECT_EQ(read_until_closed(silent.get()), "");
    EXPECT_TRUE(closed_within(slow.get(), 60s));
    trickling = false;
    trickle.join();
}

TEST(HttpServer, MoreIdleClientsThanTheCapDoNotKeepOutARealOne) {
    http::ServerOptions options;
    options.max_connections = 8;
    // Only making room closes the idle ones in time: none of their own timeouts runs out during the test.
    options.header_timeout = 10min;
    options.idle_timeout = 10min;
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); }, std::move(options));
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connect_to(*server));
        ASSERT_TRUE(idle.back());
    }
    auto got = test_support::fetch(url(*server, "/"), {.timeout = 60s});
    EXPECT_EQ(got.status, 200);
    // Room was made by closing the connections idle for longest.
    EXPECT_TRUE(closed_within(idle.front().get(), 60s));
}

// A body left unread is not drained to keep the connection: a client could send it a byte at a time and
// hold the connection for as long as it likes.
TEST(HttpServer, AReplyThatLeavesTheBodyUnreadEndsTheConnection) {
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(403, {}, "no"); });
    auto fd = connect_to(*server);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(send_text(fd.get(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nfirst bytes"));
    // The reply says so, and the connection ends although the body never comes.
    std::string reply = read_until_closed(fd.get());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
}

TEST(HttpServer, ConnectionsWaitingForSlowBodiesMakeRoomForOthers) {
    std::atomic<int> reading{0};
    http::ServerOptions options;
    options.max_connections = 4;
    // Only making room can close a waiting connection during the test.
    options.io_timeout = 10min;
    auto server = start(
        [&](http::Exchange& exchange) {
            ++reading;
            if (exchange.read_body())
                (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    std::vector<UniqueFd> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(connect_to(*server));
        ASSERT_TRUE(slow.back());
        ASSERT_TRUE(send_text(slow.back().get(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nx"));
    }
    // Every connection's handler waits for its body, however long a loaded machine takes to get there.
    for (int i = 0; i < 6000 && reading < 4; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(reading, 4);
    // (A try may come before the last handler has begun to wait.)
    long status = 0;
    for (int attempt = 0; attempt < 3 && status != 200; ++attempt)
        status = test_support::fetch(url(*server, "/"), {.timeout = 20s}).status;
    EXPECT_EQ(status, 200);
    // Room was made by closing one that waited for its body (a minute only bounds a hang). Which one waited
    // longest depends on the order in which a loaded machine read them; the idle clients' test checks that.
    std::vector<pollfd> watched;
    for (const auto& fd : slow)
        watched.push_back({fd.get(), POLLIN, 0});
    ASSERT_GT(::poll(watched.data(), watched.size(), 60'000), 0);
    EXPECT_TRUE(std::ranges::any_of(slow, [](const UniqueFd& fd) { return closed_within(fd.get(), 0ms); }));
}

// A raw TCP connection from `local`, a loopback address, as a client elsewhere on the network would be.
UniqueFd connect_from(const char* local, const http::Server& server) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, local, &from.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 || !connect_socket(fd.get(), server))
        return UniqueFd();
    return fd;
}

// Reads one reply whose body is "ok" through `read_some` (like recv: the bytes read, 0 or less at the end of
// the connection), and says whether it is a 200.
template <class ReadSome>
bool read_ok_reply_with(ReadSome read_some) {
    std::string received;
    char buffer[4096];
    while (!received.ends_with("\r\n\r\nok")) {
        auto n = read_some(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received.starts_with("HTTP/1.1 200");
}

bool read_ok_reply(int fd) {
    return read_ok_reply_with([fd](char* buffer, std::size_t size) { return ::recv(fd, buffer, size, 0); });
}

TEST(HttpServer, AConnectionAHandlerVouchedForKeepsItsPlaceWhenTheServerIsFull) {
    http::ServerOptions options;
    options.max_connections = 4;
    // Only making room closes a connection during the test.
    options.header_timeout = 10min;
    options.idle_timeout = 10min;
    auto server = start(
        [](http::Exchange& exchange) {
            if (exchange.request().query() == "key")
                exchange.trust_connection();
            (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    auto vouched = connect_to(*server);
    ASSERT_TRUE(send_text(vouched.get(), "GET /?key HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(read_ok_reply(vouched.get()));
    // Idle clients from one address and then from many, each making room for itself: they evict each other.
    // The client reads its reply a moment before the handler returns; until then its connection counts as
    // busy, and a newcomer of the same address finding only busy ones is refused: it comes again.
    std::vector<UniqueFd> crowd;
    for (int i = 0; i < 20; ++i) {
        const auto address = "127.0.0." + std::to_string(i < 10 ? 2 : i);
        bool served = false;
        for (int attempt = 0; attempt < 200 && !served; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(10ms);
            auto newcomer = connect_from(address.c_str(), *server);
            ASSERT_TRUE(newcomer);
            served = send_text(newcomer.get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n") && read_ok_reply(newcomer.get());
            if (served)
                crowd.push_back(std::move(newcomer));
        }
        ASSERT_TRUE(served) << "the newcomer from " << address << " was refused for 2 s";
    }
    // The vouched-for connection, idle longest of all, is still open and served.
    ASSERT_TRUE(send_text(vouched.get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(read_ok_reply(vouched.get()));
}

// A TLS client on a connection of its own from `local`; empty when the handshake fails.
struct TlsClient {
    UniqueFd fd;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_client_method()), &SSL_CTX_free};
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, &SSL_free};

    TlsClient(const char* local, const http::Server& server) : fd(connect_from(local, server)) {
        ssl.reset(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), fd.get());
        if (!fd || SSL_connect(ssl.get()) != 1)
            ssl.reset();
    }
    // Sends a request and says whether it was answered 200 "ok".
    bool get(std::string_view path = "/") {
        const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        if (!ssl || SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0)
            return false;
        return read_ok_reply_with(
            [this](char* buffer, std::size_t size) { return SSL_read(ssl.get(), buffer, static_cast<int>(size)); });
    }
};

// A full server ends first the connections that have asked for something without being vouched for,
// however freshly they asked, and then the oldest: one that has just finished its handshake and not yet
// sent its request is among the newest, so a client that has just connected to a full server keeps its
// place while it sends its request, whatever the crowd does to look fresh.
TEST(HttpServer, AFullServerEndsThoseThatAskedFirstThenTheOldest) {
    std::signal(SIGPIPE, SIG_IGN);  // a client writes on a connection the server may have ended
    http::ServerOptions options;
    options.tls = test_support::test_tls_identity();
    options.max_connections = 4;  // one of them vouched for
    // Only making room closes a connection during the test.
    options.handshake_timeout = 10min;
    options.header_timeout = 10min;
    options.idle_timeout = 10min;
    // One handler thread: a request answered on the vouched connection shows every request before it has
    // ended, as the server sees it, where its reply alone does not (a handler returns after its reply is out).
    options.max_handler_threads = 1;
    auto server = start(
        [](http::Exchange& exchange) {
            if (exchange.request().path() == "/vouch")
                exchange.trust_connection();
            (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    TlsClient vouched("127.0.0.7", *server);
    ASSERT_TRUE(vouched.get("/vouch"));
    auto handshaking = connect_from("127.0.0.2", *server);  // says nothing: in its handshake for good
    ASSERT_TRUE(handshaking);
    TlsClient answered("127.0.0.3", *server);
    ASSERT_TRUE(answered.ssl);
    TlsClient fresh("127.0.0.4", *server);  // past its handshake, no request yet
    ASSERT_TRUE(fresh.ssl);
    ASSERT_TRUE(answered.get());  // asks after the others last moved
    ASSERT_TRUE(vouched.get());   // and the server has seen its request end

    auto first = connect_from("127.0.0.5", *server);
    ASSERT_TRUE(first);
    EXPECT_TRUE(closed_within(answered.fd.get(), 60s)) << "the connection that had asked was not the first to go";
    auto second = connect_from("127.0.0.6", *server);
    ASSERT_TRUE(second);
    EXPECT_TRUE(closed_within(handshaking.get(), 60s)) << "the oldest handshake was not next";
    EXPECT_TRUE(fresh.get()) << "the connection that had just finished its handshake was ended";
}

// An address whose connections are all busy gets no place at the others' cost: its newcomer is refused
// while another address's connection that has not asked yet keeps its place. A newcomer from another
// address still has one made among the busy ones, so connections kept busy hold no place against others.
TEST(HttpServer, ConnectionsBusyToHoldTheirPlacesGiveThemUpToOtherAddressesAlone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    http::ServerOptions options;
    options.max_connections = 3;
    options.header_timeout = 10min;
    options.idle_timeout = 10min;
    auto server = start(
        [&](http::Exchange& exchange) {
            if (exchange.request().path() == "/hold") {
                ++holding;
                released.wait();
            }
            (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    struct Release {
        std::promise<void>& release;
        ~Release() { release.set_value(); }  // before the server waits for its handlers
    } release_at_end{release};
    std::vector<UniqueFd> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(connect_from("127.0.0.2", *server));
        ASSERT_TRUE(send_text(busy.back().get(), "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (int i = 0; i < 6000 && holding < 2; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(holding, 2);
    auto fresh = connect_from("127.0.0.4", *server);  // no request yet
    ASSERT_TRUE(fresh);

    auto own = connect_from("127.0.0.2", *server);
    ASSERT_TRUE(own);
    EXPECT_TRUE(read_until_closed(own.get()).starts_with("HTTP/1.1 503")) << "the busy address got a place";
    ASSERT_TRUE(send_text(fresh.get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(read_ok_reply(fresh.get())) << "the other address's new connection was ended";

    auto other = connect_from("127.0.0.5", *server);
    ASSERT_TRUE(send_text(other.get(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(read_ok_reply(other.get())) << "no place was made among the busy connections";
    EXPECT_TRUE(std::ranges::any_of(busy, [](const UniqueFd& fd) { return closed_within(fd.get(), 60s); }));
}

// A client that asks for a large reply and never reads it holds neither the handler thread (the reply is
// written out while the handler returns) nor its place once the server is full.
TEST(HttpServer, RepliesTheirReadersDoNotTakeHoldNoHandlerAndGiveWay) {
    http::ServerOptions options;
    options.max_connections = 2;
    options.max_handler_threads = 1;
    // Only making room can close a stalled connection during the test.
    options.io_timeout = 10min;
    const std::string large(32 << 20, 'x');  // more than the sockets on the way can hold
    auto server = start(
        [&](http::Exchange& exchange) {
            (void)exchange.reply(200, {}, exchange.request().path() == "/large" ? large : "ok");
        },
        std::move(options));
    std::vector<UniqueFd> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(connect_from("127.0.0.2", *server));
        ASSERT_TRUE(send_text(stalled.back().get(), "GET /large HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // (A try may come before both handlers have returned.)
    long status = 0;
    for (int attempt = 0; attempt < 20 && status != 200; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(250ms);
        status = test_support::fetch(url(*server, "/"), {.timeout = 20s}).status;
    }
    EXPECT_EQ(status, 200);
}

TEST(HttpServer, EveryConnectionBusyRefusesTheNextClearly) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0};
    http::ServerOptions options;
    options.max_connections = 2;
    auto server = start(
        [&](http::Exchange& exchange) {
            ++running;
            released.wait();
            (void)exchange.reply(200, {}, "ok");
        },
        std::move(options));
    std::vector<UniqueFd> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(connect_to(*server));
        ASSERT_TRUE(send_text(busy.back().get(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    }
    // Both connections busy (their requests in handlers), however long a loaded machine takes to get there.
    for (int i = 0; i < 6000 && running < 2; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(running, 2);
    auto refused = connect_to(*server);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(read_until_closed(refused.get()).starts_with("HTTP/1.1 503")) << "no clear refusal";
    release.set_value();
    EXPECT_TRUE(read_until_closed(busy[0].get()).starts_with("HTTP/1.1 200"));
}

TEST(HttpServer, OutOfDescriptorsRefusesAConnectionAndRecovers) {
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); });
    UniqueFd refused(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    UniqueFd later(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(refused && later);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Every descriptor below the limit taken: the server cannot accept.
    std::vector<UniqueFd> fillers;
    while (true) {
        UniqueFd filler(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!filler)
            break;
        fillers.push_back(std::move(filler));
    }
    ASSERT_TRUE(connect_socket(refused.get(), *server));
    std::string answer = read_until_closed(refused.get());
    fillers.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;

    ASSERT_TRUE(connect_socket(later.get(), *server));
    ASSERT_TRUE(send_text(later.get(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(read_until_closed(later.get()).starts_with("HTTP/1.1 200")) << "not served after recovery";
}

TEST(HttpServer, AThreadThatCannotStartRefusesTheRequestAndRecovers) {
    std::atomic<bool> refuse_threads{true};
    http::ServerOptions options;
    options.start_thread = [&](std::function<void()> body) {
        if (refuse_threads)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
        return std::thread(std::move(body));
    };
    auto server = start([](http::Exchange& exchange) { (void)exchange.reply(200, {}, "ok"); }, std::move(options));
    auto refused = test_support::fetch(url(*server, "/"));
    EXPECT_EQ(refused.code, CURLE_OK);
    EXPECT_EQ(refused.status, 503);
    refuse_threads = false;
    EXPECT_EQ(test_support::fetch(url(*server, "/")).status, 200);
}

TEST(HttpServer, StreamsBeyondTheirCapGet503) {
    std::atomic<bool> release{false};
    http::ServerOptions options;
    options.max_streams = 1;
    auto server = start(
        [&](http::Exchange& exchange) {
            if (!exchange.begin_stream(200, {{"Content-Type", "text/event-stream"}}))
                return;
            (void)exchange.write(": open\n\n");
            while (!release && !exchange.stopping())
                std::this_thread::sleep_for(10ms);
        },
        std::move(options));
    auto first = connect_to(*server);
    ASSERT_TRUE(send_text(first.get(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    char buffer[256];
    ASSERT_GT(::recv(first.get(), buffer, sizeof buffer, 0), 0);  // the first stream is open

    auto second = test_support::fetch(url(*server, "/"), {.timeout = 60s});
    EXPECT_EQ(second.status, 503);
    EXPECT_NE(second.head.find("Retry-After"), std::string::npos);
    // Once the first stream ends its place is free again.
    release = true;
    EXPECT_NE(read_until_closed(first.get()).find("0\r\n\r\n"), std::string::npos);
    long status = 0;
    for (int i = 0; i < 3000 && status != 200; ++i) {
        status = test_support::fetch(url(*server, "/"), {.timeout = 60s, .stop_after_bytes = 4}).status;
        if (status != 200)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, 200);
}

TEST(HttpServer, RequestFramingItCannotReadIsRefused) {
    struct Case {
        const char* name;
        std::string request;
        std::string status_line;
    };
    const Case cases[] = {
        {"invalid chunk size", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"a coding before chunked", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501"},
        {"an unknown coding alone", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: br\r\n\r\n", "HTTP/1.1 501"},
        {"length beside chunked",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 40"},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400"},
        {"head over the limit", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70'000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
    };
    auto server = start([](http::Exchange& exchange) {
        if (exchange.read_body())
            (void)exchange.reply(200, {}, "ok");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fd = connect_to(*server);
        ASSERT_TRUE(fd);
        (void)send_text(fd.get(), c.request);
        EXPECT_TRUE(read_until_closed(fd.get()).starts_with(c.status_line));
    }
    // A valid chunked body still reads.
    auto fd = connect_to(*server);
    ASSERT_TRUE(send_text(fd.get(),
                          "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n0\r\n\r\n"));
    EXPECT_TRUE(read_until_closed(fd.get()).starts_with("HTTP/1.1 200"));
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

    // A body announced over the limit that waits for "100 Continue" gets the 413 at once, not an invitation.
    auto fd = connect_to(*server);
    ASSERT_TRUE(send_text(fd.get(), "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    pollfd entry{fd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 60'000), 1);
    char first[32] = {};
    ASSERT_GT(::recv(fd.get(), first, sizeof first - 1, 0), 0);
    EXPECT_TRUE(std::string_view(first).starts_with("HTTP/1.1 413")) << first;
}

TEST(HttpServer, HangupWatchFiresWhenThePeerGoes) {
    std::promise<void> gone;
    std::promise<void> watching;
    std::atomic<bool> fired{false};
    auto server = start([&](http::Exchange& exchange) {
        auto watch = exchange.watch_hangup([&] {
            fired = true;
            gone.set_value();
        });
        watching.set_value();
        // A wait that is not on the connection (a minute at most).
        for (int i = 0; i < 6000 && !fired; ++i)
            std::this_thread::sleep_for(10ms);
    });
    auto fd = connect_to(*server);
    ASSERT_TRUE(fd);
    std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The peer goes once the handler watches.
    ASSERT_EQ(watching.get_future().wait_for(60s), std::future_status::ready);
    fd.reset();
    EXPECT_EQ(gone.get_future().wait_for(60s), std::future_status::ready);
}

// One handler, each of the Exchange's ways of replying, over HTTP/1.1 and over HTTP/2 (a client that opens
// with HTTP/2's preface): the same status, headers and bodies.
TEST(HttpServer, EveryKindOfReplyIsTheSameOverHttp2) {
    auto server = start(
        [](http::Exchange& exchange) {
            const auto& request = exchange.request();
            auto path = request.path();
            if (path == "/whole") {
                (void)exchange.reply(201, {{"Content-Type", "text/plain"}, {"X-Kind", "whole"}}, "whole body");
            } else if (path == "/length") {
                (void)exchange.begin(200, {{"X-Kind", "length"}}, 10);
                (void)exchange.write("01234");
                (void)exchange.write("56789");
            } else if (path == "/pieces") {
                (void)exchange.begin(200, {{"Connection", "close"}, {"X-Kind", "pieces"}}, std::nullopt);
                for (int i = 0; i < 200; ++i)
                    (void)exchange.write(std::string(1000, static_cast<char>('a' + i % 26)));
            } else if (path == "/echo") {
                auto body = exchange.read_body();
                (void)exchange.reply(body ? 200 : 500, {},
                                     request.method + " " + request.headers.get("Host").value_or("-") + " " +
                                         request.headers.get("Cookie").value_or("-") + " " + body.value_or(""));
            } else if (path == "/empty") {
                (void)exchange.reply(204, {}, "");
            } else {
                (void)exchange.reply(404, {}, "nothing");
            }
        },
        {.max_body_bytes = 100});
    std::string pieces;
    for (int i = 0; i < 200; ++i)
        pieces += std::string(1000, static_cast<char>('a' + i % 26));
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
        long status;
        std::string reply;
        std::string header;  // a header line of the reply, in lower case
    };
    const Case cases[] = {
        {"whole reply", "GET", "/whole", "", 201, "whole body", "x-kind: whole"},
        {"declared length", "GET", "/length", "", 200, "0123456789", "x-kind: length"},
        {"pieces without a length", "GET", "/pieces", "", 200, pieces, "x-kind: pieces"},
        {"HEAD", "HEAD", "/whole", "", 201, "", "content-length: 10"},
        {"body read back", "POST", "/echo", "ping", 200, "POST 127.0.0.1:PORT a=1; b=2 ping", ""},
        {"body over the limit", "POST", "/echo", std::string(101, 'x'), 413, "Payload Too Large", ""},
        {"no content", "GET", "/empty", "", 204, "", ""},
        {"unknown", "GET", "/else", "", 404, "nothing", ""},
    };
    for (bool h2 : {false, true}) {
        SCOPED_TRACE(h2 ? "HTTP/2" : "HTTP/1.1");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            test_support::FetchOptions options;
            options.method = c.method;
            options.h2_prior_knowledge = h2;
            options.cookies = "a=1; b=2";
            options.body = c.body;
            options.send_body = !c.body.empty();
            auto got = test_support::fetch(url(*server, c.path), options);
            ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
            EXPECT_EQ(got.http_version, h2 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
            EXPECT_EQ(got.status, c.status);
            auto expected = c.reply;
            if (auto at = expected.find("PORT"); at != std::string::npos)
                expected.replace(at, 4, std::to_string(server->port()));
            EXPECT_EQ(got.body, expected);
            std::string head = got.head;
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_NE(head.find(c.header), std::string::npos) << got.head;
            if (h2) {
                EXPECT_EQ(head.find("connection:"), std::string::npos) << got.head;
            }
        }
    }
}

TEST(HttpServer, StopEndsHttp2Connections) {
    std::promise<void> serving;
    auto server = start([&](http::Exchange& exchange) {
        serving.set_value();
        (void)exchange.begin_stream(200, {});
        while (!exchange.stopping())
            std::this_thread::sleep_for(10ms);
    });
    std::thread client([&] {
        test_support::FetchOptions options;
        options.h2_prior_knowledge = true;
        options.timeout = 120s;
        auto got = test_support::fetch(url(*server, "/"), options);
        // The stream ends with the connection, not at the client's time limit.
        EXPECT_NE(got.code, CURLE_OPERATION_TIMEDOUT);
    });
    ASSERT_EQ(serving.get_future().wait_for(60s), std::future_status::ready);
    server->stop();
    client.join();
}

}  // namespace
