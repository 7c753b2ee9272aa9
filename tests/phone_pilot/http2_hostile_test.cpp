// The pilot under HTTP/2 clients that break its rules or flood it: each loses its own connection (a GOAWAY,
// then the close) while the paired phone is answered meanwhile; and a stop says GOAWAY to HTTP/2 clients.
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

#include "support/curl_fetch.h"
#include "support/raw_http2.h"
#include "support/running_pilot.h"

using namespace std::chrono_literals;
using test_support::RawHttp2;

namespace {

const std::string kHealth = "/api/health?token=" + std::string(test_support::kPilotToken);
const std::string kFrame = "/api/frame?token=" + std::string(test_support::kPilotToken);

// Opens a POST whose body never comes.
void open_post(RawHttp2& client) {
    ASSERT_TRUE(client.request(1, "POST", kFrame, false, {{"content-type", "application/json"}}));
}

// Stream 1 asks for the health and has its answer: the server has closed it.
void answered(RawHttp2& client) {
    ASSERT_TRUE(client.request(1, "GET", kHealth, true));
    ASSERT_EQ(client.reply_status(1), 200);
}

// Sends one frame over and over, far past any allowance, until the server stops taking them.
std::function<void(RawHttp2&)> repeated(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                                        std::string payload) {
    return [=](RawHttp2& client) {
        for (int i = 0; i < 200000 && client.send_frame(type, flags, stream, payload); ++i) {
        }
    };
}

long phone_calls(const test_support::RunningPilot& pilot) {
    test_support::FetchOptions options{.timeout = 20s};
    options.ca_file = pilot.ca_file;
    options.offer_h2 = true;
    return test_support::fetch(pilot.url(kHealth), options).status;
}

}  // namespace

TEST(PilotHttp2Hostile, EachFloodEndsItsConnectionAndThePhoneIsServed) {
    std::signal(SIGPIPE, SIG_IGN);  // a flood writes on after the server has closed on it
    // The stalled window waits out this I/O limit.
    test_support::RunningPilot pilot(phone_pilot::PilotServerSettings{.io_timeout = 2s});
    struct Case {
        const char* name;
        std::string settings;  // sent with the preface
        std::function<void(RawHttp2&)> flood;
        std::optional<std::uint32_t> goaway_code = {};
    };
    const auto calm = std::optional<std::uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM);
    const Case cases[] = {
        {"rapid reset",
         {},
         [](RawHttp2& client) {
             for (std::uint32_t stream = 1; stream < 2 * 5000; stream += 2) {
                 if (!client.request(stream, "GET", kHealth, true) ||
                     !client.send_frame(NGHTTP2_RST_STREAM, 0, stream, std::string("\0\0\0\x08", 4)))
                     return;
             }
         }},
        {"streams past the cap",
         {},
         [](RawHttp2& client) {
             ASSERT_TRUE(client.settle());
             // Bodies announced and never sent.
             for (std::uint32_t stream = 1; stream < 2 * 300; stream += 2) {
                 if (!client.request(stream, "POST", "/api/frame?token=" + std::string(test_support::kPilotToken),
                                     false, {{"content-type", "application/json"}}))
                     return;
             }
         }},
        {"huge header list",
         {},
         [](RawHttp2& client) {
             RawHttp2::Fields fields{{":method", "GET"}, {":scheme", "https"}, {":authority", "p"}, {":path", kHealth}};
             for (int i = 0; i < 40; ++i)
                 fields.emplace_back("x-filler-" + std::to_string(i), std::string(4000, 'a' + i % 26));
             std::string block = client.header_block(fields);
             std::string_view rest = block;
             bool first = true;
             while (!rest.empty()) {
                 auto piece = rest.substr(0, 16384);
                 rest.remove_prefix(piece.size());
                 std::uint8_t flags =
                     (rest.empty() ? NGHTTP2_FLAG_END_HEADERS : 0) | (first ? NGHTTP2_FLAG_END_STREAM : 0);
                 if (!client.send_frame(first ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION, flags, 1, piece))
                     return;
                 first = false;
             }
         }},
        {"CONTINUATION flood",
         {},
         [](RawHttp2& client) {
             std::string start = client.header_block(
                 {{":method", "GET"}, {":scheme", "https"}, {":authority", "p"}, {":path", kHealth}});
             if (!client.send_frame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_STREAM, 1, start))
                 return;
             for (int i = 0; i < 20000; ++i) {
                 if (!client.send_frame(NGHTTP2_CONTINUATION, 0, 1, client.header_block({{"x-more", "1"}})))
                     return;
             }
         }},
        {"SETTINGS flood",
         {},
         [](RawHttp2& client) {
             for (int i = 0; i < 20000 && client.send_frame(NGHTTP2_SETTINGS, 0, 0, {}); ++i) {
             }
         }},
        {"PING flood",
         {},
         [](RawHttp2& client) {
             for (int i = 0; i < 20000 && client.send_frame(NGHTTP2_PING, 0, 0, std::string(8, 'p')); ++i) {
             }
         }},
        // The client opens no window for the reply: the page waits on it until the I/O limit.
        {"stalled window", RawHttp2::setting(NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0),
         [](RawHttp2& client) { ASSERT_TRUE(client.request(1, "GET", "/", true)); }},
        // Frames that carry nothing.
        {"empty DATA flood on an open POST",
         {},
         [](RawHttp2& client) {
             open_post(client);
             repeated(NGHTTP2_DATA, 0, 1, {})(client);
         },
         calm},
        {"WINDOW_UPDATE flood", {}, repeated(NGHTTP2_WINDOW_UPDATE, 0, 0, std::string("\0\0\0\1", 4)), calm},
        {"PRIORITY flood", {}, repeated(NGHTTP2_PRIORITY, 0, 1, std::string("\0\0\0\0\x10", 5)), calm},
        {"flood of frames of an unknown type", {}, repeated(0xfa, 0, 0, "x"), calm},
        {"flood of unasked PING acknowledgements",
         {},
         repeated(NGHTTP2_PING, NGHTTP2_FLAG_ACK, 0, std::string(8, 'p')),
         calm},
        // Frames on a stream the server has closed, which nghttp2 drops without a word.
        {"empty DATA ending a closed stream",
         {},
         [](RawHttp2& client) {
             answered(client);
             repeated(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1, {})(client);
         },
         calm},
        {"DATA of a byte on a closed stream",
         {},
         [](RawHttp2& client) {
             answered(client);
             repeated(NGHTTP2_DATA, 0, 1, "x")(client);
         },
         calm},
        {"trailers on a closed stream",
         {},
         [](RawHttp2& client) {
             answered(client);
             for (int i = 0; i < 200000; ++i) {
                 if (!client.send_frame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | NGHTTP2_FLAG_END_STREAM, 1,
                                        client.header_block({{"x-trailer", "1"}})))
                     return;
             }
         },
         calm},
        {"RST_STREAM on a closed stream",
         {},
         [](RawHttp2& client) {
             answered(client);
             repeated(NGHTTP2_RST_STREAM, 0, 1, std::string("\0\0\0\x08", 4))(client);
         },
         calm},
        // Slower than the allowance runs out: the body that does not grow is ended at the I/O limit, while
        // the client still sends.
        {"empty DATA now and then on an open POST",
         {},
         [](RawHttp2& client) {
             open_post(client);
             bool ended = false;
             for (int i = 0; i < 400 && !ended; ++i) {  // 20 s bounds a hang: ten times the I/O limit
                 ended = !client.send_frame(NGHTTP2_DATA, 0, 1, {});
                 std::this_thread::sleep_for(50ms);
             }
             EXPECT_TRUE(ended) << "the client was still sending";
         },
         NGHTTP2_NO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttp2 client;
        ASSERT_TRUE(client.open(pilot.port, c.settings));
        c.flood(client);
        EXPECT_EQ(phone_calls(pilot), 200);
        auto ending = client.read_until_closed();
        EXPECT_TRUE(ending.closed);
        EXPECT_TRUE(ending.goaway);
        if (c.goaway_code) {
            EXPECT_EQ(ending.error_code, *c.goaway_code);
        }
    }
    EXPECT_EQ(phone_calls(pilot), 200);
}

TEST(PilotHttp2Hostile, ARequestNamingTwoHostsIsRefused) {
    test_support::RunningPilot pilot;
    struct Case {
        const char* name;
        RawHttp2::Fields hosts;
        int status;
    };
    const Case cases[] = {
        {"its authority again", {{"host", "127.0.0.1"}}, 200},
        {"another host beside the authority", {{"host", "elsewhere"}}, 400},
        {"two Host fields: malformed, the stream is reset", {{"host", "127.0.0.1"}, {"host", "127.0.0.1"}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttp2 client;
        ASSERT_TRUE(client.open(pilot.port));
        ASSERT_TRUE(client.request(1, "GET", kHealth, true, c.hosts));
        EXPECT_EQ(client.reply_status(1), c.status);
    }
}

TEST(PilotHttp2Hostile, StopSaysGoawayToAnOpenConnection) {
    auto pilot = std::make_unique<test_support::RunningPilot>();
    RawHttp2 client;
    ASSERT_TRUE(client.open(pilot->port));
    ASSERT_TRUE(client.settle());
    pilot->shutdown->request_stop();
    auto ending = client.read_until_closed();
    EXPECT_TRUE(ending.closed);
    EXPECT_TRUE(ending.goaway);
    EXPECT_EQ(ending.error_code, NGHTTP2_NO_ERROR);
}

namespace {

// The CPU time the pilot's thread, which holds every connection, has used so far.
std::chrono::nanoseconds loop_cpu(std::thread& pilot_thread) {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(pilot_thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace

// What the probe measured: a client that keeps sending frames on a stream the server has closed costs the
// pilot next to nothing, because its connection ends at once.
TEST(PilotHttp2Hostile, AFloodOnAClosedStreamEndsSoonAndCostsLittle) {
    std::signal(SIGPIPE, SIG_IGN);
    test_support::RunningPilot pilot;
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::string payload;
    };
    const Case cases[] = {
        {"empty DATA ending the stream", NGHTTP2_FLAG_END_STREAM, {}},
        {"DATA of a byte", 0, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttp2 client;
        ASSERT_TRUE(client.open(pilot.port));
        answered(client);
        constexpr auto kWindow = 3s;
        const auto cpu_before = loop_cpu(pilot.thread);
        const auto start = std::chrono::steady_clock::now();
        // Sends until the server has gone, within the window.
        bool sent = true;
        while (sent && std::chrono::steady_clock::now() - start < kWindow) {
            for (int i = 0; i < 100 && sent; ++i)
                sent = client.send_frame(NGHTTP2_DATA, c.flags, 1, c.payload);
        }
        EXPECT_FALSE(sent) << "the client could send for as long as it liked";
        std::this_thread::sleep_until(start + kWindow);
        const auto cpu = loop_cpu(pilot.thread) - cpu_before;
        EXPECT_LT(cpu * 3, kWindow) << "the pilot spent " << cpu.count() / 1'000'000 << " ms of CPU in "
                                    << kWindow.count() << " s";
        auto ending = client.read_until_closed();
        EXPECT_TRUE(ending.goaway);
        EXPECT_EQ(ending.error_code, NGHTTP2_ENHANCE_YOUR_CALM);
    }
}
