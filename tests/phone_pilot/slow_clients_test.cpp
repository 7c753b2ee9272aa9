// The pilot under clients on the LAN that never paired, from one address or many: they send their request
// bodies a byte at a time, hold connections that send nothing, handshake a byte a second or go quiet after
// their handshake, or hold HTTP/2 connections whose replies they never let through; the phone is still
// served, on its own connection or a new one for every call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/curl_fetch.h"
#include "support/lan_crowd.h"
#include "support/raw_http2.h"
#include "support/running_pilot.h"

using namespace std::chrono_literals;

namespace {

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslConnection = std::unique_ptr<SSL, decltype(&SSL_free)>;

// A client that never paired: it posts a frame announcing a 16,000-byte body and then sends that body one
// byte at a time. When the server closes on it, it connects again and starts over.
class Trickler {
  public:
    Trickler(SSL_CTX* context, std::uint16_t port) : context_(context), port_(port) {}

    // One step: connect and post the head when not connected (true once the server has answered it with
    // its 403), otherwise send the next body byte.
    bool step() {
        if (!ssl_)
            return open();
        char byte = 'x';
        if (SSL_write(ssl_.get(), &byte, 1) != 1)
            close();
        return false;
    }

  private:
    bool open() {
        fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A server that holds a handshake or a reply back must not hold the whole crowd up.
        timeval limit{5, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return close(), false;
        ssl_.reset(SSL_new(context_));
        SSL_set_fd(ssl_.get(), fd_.get());
        const std::string head =
            "POST /api/frame HTTP/1.1\r\nHost: pilot\r\nContent-Type: application/json\r\nContent-Length: "
            "16000\r\n\r\n{";
        if (SSL_connect(ssl_.get()) != 1 || SSL_write(ssl_.get(), head.data(), static_cast<int>(head.size())) <= 0)
            return close(), false;
        char reply[13] = {};
        int got = SSL_read(ssl_.get(), reply, sizeof reply - 1);
        if (got <= 0)
            return close(), false;
        return std::string_view(reply, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 403");
    }

    void close() {
        ssl_.reset();
        fd_.reset();
    }

    SSL_CTX* context_;
    std::uint16_t port_;
    UniqueFd fd_;
    SslConnection ssl_{nullptr, &SSL_free};
};

}  // namespace

TEST(PilotSlowClients, APairedPhoneIsServedWhileUnpairedClientsTrickleTheirBodies) {
    std::signal(SIGPIPE, SIG_IGN);  // the crowd writes on after the server has closed on it
    // A room the crowd overruns; the product's other limits.
    test_support::RunningPilot pilot(phone_pilot::PilotServerSettings{.max_connections = 64});
    SslContext context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_TRUE(context);
    std::vector<Trickler> crowd;
    for (int i = 0; i < 70; ++i)
        crowd.emplace_back(context.get(), pilot.port);
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
    std::thread trickling([&] {
        while (!stop) {
            for (auto& client : crowd) {
                if (client.step())
                    ++refused;
            }
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(100ms);  // a byte per client about every second
        }
    });
    // Every one of the crowd has been refused once and trickles on.
    for (int i = 0; i < 3000 && refused < 70; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(refused, 70);

    // The phone gets its answer, in a few tries at most: a handshake may still lose its place to the crowd.
    test_support::FetchOptions options{.timeout = 20s};
    options.ca_file = pilot.ca_file;
    long status = 0;
    for (int attempt = 0; attempt < 3 && status != 200; ++attempt)
        status = test_support::fetch(pilot.url("/api/health?token=" + std::string(test_support::kPilotToken)), options)
                     .status;
    EXPECT_EQ(status, 200);
    stop = true;
    trickling.join();
}

namespace {

struct CrowdCase {
    const char* name;
    test_support::LanCrowd::Kind kind;
    int addresses;  // 127.0.0.2 onwards (127.0.1.0 after 127.0.0.255)
    int clients;    // spread over the addresses in turn
};

void PrintTo(const CrowdCase& c, std::ostream* out) {
    *out << c.name;
}

class PilotCrowds : public testing::TestWithParam<CrowdCase> {};

}  // namespace

// A crowd without the token that comes back as soon as it is dropped, from one address or spread over many,
// and within the pilot's room or beyond it: the phone, which opens a new connection for every call, is
// answered throughout.
TEST_P(PilotCrowds, APhoneOnNewConnectionsIsAnswered) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto& c = GetParam();
    test_support::RunningPilot pilot;  // the product's limits
    const bool overruns = c.clients > static_cast<int>(pilot.settings.max_connections);
    test_support::LanCrowd crowd(c.kind, test_support::loopback_addresses(c.addresses, c.clients), pilot.port);
    // Within the room the whole crowd stands; beyond it, it keeps coming back as it is evicted.
    auto stood = [&] { return overruns ? crowd.opened() >= 2 * c.clients : crowd.holding() >= c.clients; };
    for (int i = 0; i < 3000 && !stood(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stood()) << crowd.opened() << " connections opened, " << crowd.holding() << " held";

    // The phone, on 127.0.0.1, calls every half second on a fresh connection, over HTTP/1.1 and HTTP/2 in
    // turn, as a browser does after a reload, a wake-up or a change of network.
    test_support::FetchOptions http1{.timeout = 5s};
    http1.ca_file = pilot.ca_file;
    auto http2 = http1;
    http2.offer_h2 = true;
    const std::string health = pilot.url("/api/health?token=" + std::string(test_support::kPilotToken));
    constexpr int kCallsEach = 20;
    int served[2] = {0, 0};
    for (int call = 0; call < 2 * kCallsEach; ++call) {
        auto next = std::chrono::steady_clock::now() + 500ms;
        bool over_http2 = call % 2 == 1;
        auto got = test_support::fetch(health, over_http2 ? http2 : http1);
        if (got.status == 200 && (got.http_version == CURL_HTTP_VERSION_2_0) == over_http2)
            ++served[over_http2];
        std::this_thread::sleep_until(next);
    }
    EXPECT_GE(served[0] * 100, kCallsEach * 95) << served[0] << " of " << kCallsEach << " served over HTTP/1.1";
    EXPECT_GE(served[1] * 100, kCallsEach * 95) << served[1] << " of " << kCallsEach << " served over HTTP/2";
    RecordProperty("crowd_connections", crowd.opened());
    RecordProperty("served_http1", served[0]);
    RecordProperty("served_http2", served[1]);
}

using Kind = test_support::LanCrowd::Kind;
INSTANTIATE_TEST_SUITE_P(LanClientsWithoutTheToken, PilotCrowds,
                         testing::Values(CrowdCase{"SilentTcpFromOneAddressBeyondTheRoom", Kind::SilentTcp, 1, 450},
                                         CrowdCase{"SilentTcpFrom64Addresses", Kind::SilentTcp, 64, 64},
                                         CrowdCase{"SilentTcpFrom200Addresses", Kind::SilentTcp, 200, 200},
                                         CrowdCase{"SilentTcpTwiceFrom200AddressesBeyondTheRoom", Kind::SilentTcp, 200,
                                                   400},
                                         CrowdCase{"SlowHandshakesFrom64Addresses", Kind::SlowHandshake, 64, 64},
                                         CrowdCase{"SlowHandshakesFrom200Addresses", Kind::SlowHandshake, 200, 200},
                                         CrowdCase{"IdleAfterTlsFrom64Addresses", Kind::IdleAfterTls, 64, 64},
                                         CrowdCase{"IdleAfterTlsFrom200Addresses", Kind::IdleAfterTls, 200, 200},
                                         CrowdCase{"AskingFromOneAddressBeyondTheRoom", Kind::Asking, 1, 450},
                                         CrowdCase{"AskingFrom400AddressesBeyondTheRoom", Kind::Asking, 400, 400}),
                         [](const testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// The phone's first load of the page with the token in its address vouches for its connection as any
// request with the token does: the connection outlasts a crowd that overruns the pilot many times over, while
// a page load without the token is the crowd's equal.
TEST(PilotSlowClients, ThePageLoadedWithTheTokenKeepsItsConnectionThroughACrowd) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::size_t room = 16;
    struct Case {
        const char* target;
        bool kept;
    };
    const std::string with_token = "/?token=" + std::string(test_support::kPilotToken);
    const Case cases[] = {{with_token.c_str(), true}, {"/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        test_support::RunningPilot pilot(phone_pilot::PilotServerSettings{.max_connections = room});
        test_support::FetchOptions options{.timeout = 20s};
        options.ca_file = pilot.ca_file;
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> kept(curl_easy_init(), &curl_easy_cleanup);
        ASSERT_EQ(test_support::fetch(pilot.url(c.target), options, kept.get()).status, 200);
        {
            std::vector<std::string> addresses;
            for (int i = 2; i < 66; ++i)
                addresses.push_back("127.0.0." + std::to_string(i));
            test_support::LanCrowd crowd(test_support::LanCrowd::Kind::SilentTcp, addresses, pilot.port);
            for (int i = 0; i < 6000 && crowd.opened() < static_cast<int>(8 * room); ++i)
                std::this_thread::sleep_for(10ms);
            ASSERT_GE(crowd.opened(), static_cast<int>(8 * room)) << "the crowd never overran the pilot";
        }
        auto again = test_support::fetch(pilot.url(c.target), options, kept.get());
        long new_connections = -1;
        curl_easy_getinfo(kept.get(), CURLINFO_NUM_CONNECTS, &new_connections);
        EXPECT_EQ(new_connections == 0, c.kept) << again.status;
    }
}

namespace {

// A client without the token on `address`: an HTTP/2 connection that opens no window for replies asks for
// something small (the refusal it then cannot be sent), and holds on; when the server closes on it, it
// connects again at once. It waits out its handshake as a real client would (one that gave up after a
// moment and came back at once would be another crowd, piling dead connections up before the server on a
// starved machine); then reads give up after a fifth of a second, so the thread notices the end of the test.
void stall_replies(const std::string& address, std::uint16_t port, const std::atomic<bool>& stop,
                   std::atomic<int>& stalled) {
    test_support::RawHttp2 client;
    while (!stop) {
        if (!client.open(port, test_support::RawHttp2::setting(NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0), 5s, address) ||
            !client.request(1, "GET", "/api/health", true)) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        client.limit_reads(200ms);
        ++stalled;
        while (!stop && (client.read_frame() || client.timed_out())) {
        }
    }
}

}  // namespace

TEST(PilotSlowClients, APairedPhoneIsServedThroughHttp2ConnectionsThatLetNoReplyThrough) {
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::vector<std::string> addresses;  // one per client
    };
    std::vector<std::string> many;
    for (int i = 2; i < 72; ++i)
        many.push_back("127.0.0." + std::to_string(i));
    const Case cases[] = {
        {"70 from one address", std::vector<std::string>(70, "127.0.0.2")},
        {"70 from as many addresses", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A room the crowd overruns; the product's other limits: a stalled reply ends its connection after
        // 30 s only.
        test_support::RunningPilot pilot(phone_pilot::PilotServerSettings{.max_connections = 64});
        std::atomic<bool> stop{false};
        std::atomic<int> stalled{0};
        std::vector<std::thread> crowd;
        for (const auto& address : c.addresses)
            crowd.emplace_back(stall_replies, address, pilot.port, std::cref(stop), std::ref(stalled));
        for (int i = 0; i < 3000 && stalled < 70; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_GE(stalled, 70);  // the crowd fills the server and comes back as it is evicted

        // The phone, on 127.0.0.1, calls every half second: over HTTP/1.1 on a fresh connection, and over
        // HTTP/2 on the connection it keeps.
        test_support::FetchOptions http1{.timeout = 5s};
        http1.ca_file = pilot.ca_file;
        auto http2 = http1;
        http2.offer_h2 = true;
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> kept(curl_easy_init(), &curl_easy_cleanup);
        const std::string health = pilot.url("/api/health?token=" + std::string(test_support::kPilotToken));
        constexpr int kCalls = 20;
        int served = 0;
        int over_http2 = 0;
        for (int call = 0; call < kCalls; ++call) {
            auto next = std::chrono::steady_clock::now() + 500ms;
            auto got =
                call % 2 == 0 ? test_support::fetch(health, http1) : test_support::fetch(health, http2, kept.get());
            if (got.status == 200) {
                ++served;
                over_http2 += got.http_version == CURL_HTTP_VERSION_2_0;
            }
            std::this_thread::sleep_until(next);
        }
        stop = true;
        for (auto& thread : crowd)
            thread.join();
        EXPECT_GE(served * 100, kCalls * 90) << served << " of " << kCalls << " calls served";
        EXPECT_GE(over_http2 * 100, kCalls / 2 * 90) << over_http2 << " served over HTTP/2";
    }
}
