// The pilot server end to end over TLS on a real socket: pairing, routing, bodies, streams, stopping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <vector>

#include "phone_pilot/server/page.h"
#include "support/curl_fetch.h"
#include "support/log_capture.h"
#include "support/running_pilot.h"

using namespace phone_pilot;
using namespace std::chrono_literals;
using test_support::fetch;
using test_support::FetchOptions;

namespace {

constexpr std::string_view kToken = test_support::kPilotToken;
using test_support::listen_on_loopback;

// The running server and what a phone does with it, over HTTP/1.1 or, once `h2` is set, HTTP/2.
struct ServedPilot : test_support::RunningPilot {
    using RunningPilot::RunningPilot;
    // Read at the time of a request, so one server can be asked over both protocols in turn.
    bool h2 = false;

    // Sets the CA file and the protocol itself, so values given for these two in the options are
    // overwritten; the others pass through.
    test_support::Fetched get(std::string_view target, FetchOptions options = {}) const {
        options.ca_file = ca_file;
        options.offer_h2 = h2;
        auto got = fetch(url(target), options);
        // Status 0 means that no answer came, as with a timeout, and then there is no version to
        // check. Otherwise this catches a connection that quietly settled on HTTP/1.1 when HTTP/2
        // was offered, which would make the second round of a test worthless.
        if (got.status != 0) {
            EXPECT_EQ(got.http_version, h2 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
        }
        return got;
    }
    test_support::Fetched post(std::string_view target, std::string body,
                               std::string content_type = "application/json") const {
        FetchOptions options;
        options.method = "POST";
        options.body = std::move(body);
        options.send_body = true;
        // "Expect:" without a value makes libcurl drop that header. For larger bodies over
        // HTTP/1.1 it would otherwise announce the body and wait for a go-ahead before sending it.
        options.headers = {"Content-Type: " + content_type, "Expect:"};
        return get(target, options);
    }
    std::uint32_t viewers() const { return state->viewer_count.load(); }
    // A minute at most: a bound on a hang, generous for a sanitized build on a busy machine.
    bool wait_viewers(std::uint32_t count) const {
        // Waits for the exact count, up or down, so two viewers do not satisfy a wait for one. The
        // count is read once more after the loop, which covers a change during the last pause.
        for (int i = 0; i < 6000 && viewers() != count; ++i)
            std::this_thread::sleep_for(10ms);
        return viewers() == count;
    }
};

std::string with_token(std::string_view path) {
    // Adds the question mark itself, so the path must not have a query yet; further pieces are
    // appended with "&".
    return std::string(path) + "?token=" + std::string(kToken);
}

const std::string kRefusal = R"({"error":"配对 token 缺失或无效","ok":false})";

// Every route answers alike over both protocols: the tests that say so run once for each.
struct Protocol {
    const char* name;
    bool h2;
};
constexpr Protocol kProtocols[] = {{"HTTP/1.1", false}, {"HTTP/2", true}};

// Whether a header line is among those received, its name in any case (HTTP/2 sends names in lower case).
bool has_header(std::string head, std::string line) {
    auto lower = [](std::string& text) {
        // The unsigned char matters: std::tolower is undefined for a negative char, which a byte
        // above 127 can be.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(head);
    lower(line);
    return head.find(line) != std::string::npos;
}

}  // namespace

TEST(PilotServer, PairingCheck) {
    ServedPilot pilot;
    const std::string token(kToken);
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> headers;
        std::optional<std::string> cookies;
        bool accepted;
    };
    // The accepted rows show three ways to hand over the token: query, header and cookie. An empty
    // query piece is skipped, but a wrong one is final even when the header is right. The prefix
    // and the token with one character more show that the whole length is compared.
    const Case cases[] = {
        {"query", "/api/health?token=" + token, {}, {}, true},
        {"header", "/api/health", {"x-pilot-token: " + token}, {}, true},
        {"second cookie after \"; \"", "/api/health", {}, "other=1; pp_token=" + token, true},
        {"empty query piece passed over", "/api/health?token=&token=" + token, {}, {}, true},
        {"the query decides over the header", "/api/health?token=wrong", {"x-pilot-token: " + token}, {}, false},
        {"no token", "/api/health", {}, {}, false},
        {"capital T", "/api/health?Token=" + token, {}, {}, false},
        {"percent-encoded", "/api/health?token=" + token.substr(0, 30) + "%2D_9", {}, {}, false},
        {"a prefix", "/api/health?token=" + token.substr(0, 31), {}, {}, false},
        {"one character more", "/api/health?token=" + token + "x", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOptions options;
        options.headers = c.headers;
        options.cookies = c.cookies;
        auto got = pilot.get(c.target, options);
        // A refusal is a complete HTTP exchange, so curl reports success for it too; an error here
        // means trouble with the connection or TLS.
        ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
        if (c.accepted) {
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.body, R"({"ok":true})");
        } else {
            EXPECT_EQ(got.status, 403);
            EXPECT_EQ(got.body, kRefusal);
            EXPECT_NE(got.head.find("Content-Type: application/json"), std::string::npos) << got.head;
        }
    }
}

TEST(PilotServer, RoutingAndThePage) {
    ServedPilot pilot;
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        long status;
    };
    // The pairing check comes before routing: without a token, an unknown path and a wrong method
    // both give 403, and 404 or 405 show up only for a paired client. A trailing slash makes a
    // different path.
    const Case cases[] = {
        {"health", "GET", with_token("/api/health"), 200},
        {"unknown path with token", "GET", with_token("/nowhere"), 404},
        {"unknown path without", "GET", "/nowhere", 403},
        {"trailing slash", "GET", with_token("/api/state/"), 404},
        {"wrong method with token", "GET", with_token("/api/frame"), 405},
        {"wrong method without", "GET", "/api/frame", 403},
        {"HEAD on a GET route", "HEAD", with_token("/api/health"), 200},
        {"state", "GET", with_token("/api/state"), 200},
    };
    for (const auto& protocol : kProtocols) {
        SCOPED_TRACE(protocol.name);
        pilot.h2 = protocol.h2;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            FetchOptions options;
            options.method = c.method;
            auto got = pilot.get(c.target, options);
            ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
            EXPECT_EQ(got.status, c.status);
            // HEAD is answered by the GET route with the same status but no body.
            if (c.method == "HEAD") {
                EXPECT_EQ(got.body, "");
            }
        }
        // The page itself is outside the pairing check: a missing token and a wrong one get the
        // same 200, the same text and no cookie.
        for (const char* target : {"/", "/?token=wrong", "/?token=AbCdEfGhIjKlMnOpQrStUvWxYz012-_9"}) {
            SCOPED_TRACE(target);
            auto got = pilot.get(target);
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.body, phone_control_page());
            EXPECT_TRUE(has_header(got.head, "Content-Type: text/html; charset=utf-8")) << got.head;
            EXPECT_FALSE(has_header(got.head, "set-cookie")) << got.head;
        }
    }
}

TEST(PilotServer, Bodies) {
    // Makes a JSON body of exactly the given size. The opening takes 23 bytes and the end 2, so
    // 16,384 needs 16,359 letters in between. The size must be at least 25, as the unsigned
    // subtraction would wrap below that.
    auto padded = [](std::size_t size) {
        std::string body = R"({"clientTime":1,"pad":")";
        body += std::string(size - body.size() - 2, 'a');
        body += "\"}";
        return body;
    };
    const std::string frame = with_token("/api/frame");
    struct Case {
        const char* name;
        std::string target;
        std::string body;
        std::string content_type;
        long status;
        std::string reply;  // a prefix of it
    };
    // The rows fix the order of the checks: token (403), content type (415), size (413), JSON
    // syntax (400), field types (422). A 20,000-byte body is over the limit, yet gives 403 without
    // a token and 415 with the wrong type. The limit of 16,384 bytes is itself allowed. The reset
    // route takes any of these types but keeps the limit.
    const Case cases[] = {
        {"415 before 413", frame, std::string(20'000, 'x'), "text/plain", 415,
         "Expected request with `Content-Type: application/json`"},
        {"16,384 bytes accepted", frame, padded(16'384), "application/json", 200, R"({"ok":true,"receivedAt":)"},
        {"16,385 bytes", frame, padded(16'385), "application/json", 413,
         "Failed to buffer the request body: length limit exceeded"},
        {"a vendor +json type", frame, R"({"clientTime":2})", "application/vnd.pilot+json; charset=utf-8", 200,
         R"({"ok":true,"receivedAt":)"},
        {"not JSON", frame, "{", "application/json", 400, "Failed to parse the request body as JSON: "},
        {"yaw as text", frame, R"({"clientTime":3,"yaw":"x"})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: invalid type: string \"x\", expected f64"},
        {"reset with text/plain", with_token("/api/reset"), "{}", "text/plain", 200, R"({"ok":true})"},
        {"reset over the limit", with_token("/api/reset"), std::string(16'385, 'x'), "text/plain", 413,
         "Failed to buffer the request body: length limit exceeded"},
        {"recording", with_token("/api/recording"), R"({"action":"start"})", "application/json", 200,
         R"({"ok":true,"seq":1})"},
        {"no token, big body", "/api/frame", std::string(20'000, 'x'), "application/json", 403, kRefusal},
    };
    for (const auto& protocol : kProtocols) {
        SCOPED_TRACE(protocol.name);
        ServedPilot pilot;  // its own recording sequence
        pilot.h2 = protocol.h2;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto got = pilot.post(c.target, c.body, c.content_type);
            ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
            EXPECT_EQ(got.status, c.status);
            // A prefix is enough, because the rest holds a time of receipt or the details of a
            // parse error.
            EXPECT_TRUE(got.body.starts_with(c.reply)) << got.body;
            // Refusals for a missing token are left out because they come as JSON; the other
            // errors are plain text.
            if (c.status >= 400 && c.status != 403) {
                EXPECT_TRUE(has_header(got.head, "text/plain; charset=utf-8")) << got.head;
            }
        }
    }
}

TEST(PilotServer, StreamAdmittedByHeaderEndsEmpty) {
    ServedPilot pilot;
    FetchOptions options;
    // The header alone gets the request past the pairing check, with no token in the query. The
    // stream then opens with its usual headers and ends without sending a part.
    options.headers = {"x-pilot-token: " + std::string(kToken)};
    auto got = pilot.get("/stream?t=1", options);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "");
    EXPECT_NE(got.head.find("multipart/x-mixed-replace; boundary=frame"), std::string::npos) << got.head;
    EXPECT_NE(got.head.find("Cache-Control: no-cache"), std::string::npos) << got.head;
    EXPECT_TRUE(pilot.wait_viewers(0));

    // The first token is right, so the pairing check lets this through and the 400 comes from
    // reading the query after it. No viewer is counted for such a request.
    auto twice = pilot.get(with_token("/stream") + "&token=" + std::string(kToken));
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `token`");
    EXPECT_EQ(pilot.viewers(), 0u);
}

TEST(PilotServer, StreamSendsPartsAndEndsWhenTheClientGoes) {
    ServedPilot pilot;
    for (const auto& protocol : kProtocols) {
        SCOPED_TRACE(protocol.name);
        pilot.h2 = protocol.h2;
        // The request below blocks until data arrives, so the frame has to come from a second
        // thread, and not before the stream has its viewer.
        std::thread pusher([&] {
            ASSERT_TRUE(pilot.wait_viewers(1));
            std::this_thread::sleep_for(100ms);
            push_preview_frame(*pilot.state, std::vector<std::uint8_t>(1000, 0x42));
        });
        FetchOptions options;
        // One whole part: 59 bytes from the boundary to the blank line, 1,000 of image and 2 for
        // the line break after it.
        options.stop_after_bytes = 1061;
        auto got = pilot.get(with_token("/stream"), options);
        pusher.join();
        EXPECT_EQ(got.status, 200);
        // At least, not exactly: curl hands over data in pieces, and the last one may go past the
        // mark.
        ASSERT_GE(got.body.size(), 1061u);
        // The frame was filled with 0x42, which is the letter B.
        EXPECT_TRUE(got.body.starts_with("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\nBBBB"));
        // The count must be back at 0 before the stream is opened again, or a later wait for one
        // viewer could be met by the old stream.
        EXPECT_TRUE(pilot.wait_viewers(0));

        // An idle stream whose client gives up ends too.
        options.stop_after_bytes = 0;
        options.timeout = 300ms;
        got = pilot.get(with_token("/stream"), options);
        EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
        EXPECT_TRUE(pilot.wait_viewers(0));
    }
}

TEST(PilotServer, StopClosesAnOpenStreamAndFreesThePort) {
    // On the heap so that the server can be destroyed in the middle of the test and its port tried
    // afterwards.
    auto pilot = std::make_unique<ServedPilot>();
    std::uint16_t port = pilot->port;
    test_support::Fetched got;
    // Left open, the stream would end only at the client's own limit, long after a busy machine has stopped.
    std::thread viewer([&] { got = pilot->get(with_token("/stream"), {.timeout = 120s}); });
    ASSERT_TRUE(pilot->wait_viewers(1));
    auto stopped_at = std::chrono::steady_clock::now();
    pilot->shutdown->request_stop();
    viewer.join();
    // Half of the client's own 120 s, so a stream that ends within this time was ended by the
    // server.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 60s);
    EXPECT_TRUE(pilot->wait_viewers(0));
    // Comes after the join because the viewer thread still uses the pilot until then.
    pilot.reset();
    EXPECT_TRUE(listen_on_loopback(port)) << "port " << port << " still taken";
}

namespace {

// A TCP connection that never starts its TLS handshake.
UniqueFd idle_connection(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means that the kernel has set up the TCP connection; the server need not have
    // accepted it yet. On failure an empty descriptor is returned, which the callers assert on.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return fd;
}

std::chrono::milliseconds time_until_closed(int fd) {
    auto start = std::chrono::steady_clock::now();
    char byte;
    // Blocks without a limit of its own until the connection ends. Bytes that arrive are thrown
    // away; 0 for an orderly close and -1 for a reset both end the loop.
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST(PilotServer, IdleConnectionClosedAtTheHandshakeLimit) {
    // Long enough for a real handshake on a busy machine, short against the default.
    ServedPilot pilot(PilotServerSettings{.handshake_timeout = 2s});
    auto idle = idle_connection(pilot.port);
    ASSERT_TRUE(idle);
    // The idle connection does not keep a real client from being served meanwhile.
    EXPECT_EQ(pilot.get(with_token("/api/health")).status, 200);
    auto waited = time_until_closed(idle.get());
    // The clock starts after the request above, while the server's limit of 2 s runs from earlier,
    // so the measured time may fall short of it. Hence 1 s as the lower bound.
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 8s);
}

TEST(PilotServer, DefaultHandshakeLimitIsTenSeconds) {
    ServedPilot pilot;
    auto idle = idle_connection(pilot.port);
    ASSERT_TRUE(idle);
    auto waited = time_until_closed(idle.get());
    // Bounds on both sides of the 10 s: a little less, as measuring starts after the connection
    // was made, and some more for a slow machine.
    EXPECT_GE(waited, 9s);
    EXPECT_LT(waited, 15s);
}

TEST(PilotServer, ClientsThatNeverPairCannotCrowdOutThePhone) {
    // Their own handshake limit lies far beyond the test: only making room lets the phone in.
    ServedPilot pilot(PilotServerSettings{.handshake_timeout = 10min, .max_connections = 8});
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 60; ++i) {
        // The descriptors are kept to the end of the test, so none of the 60 connections gives up
        // its place by itself; the server is limited to 8.
        idle.push_back(idle_connection(pilot.port));
        ASSERT_TRUE(idle.back());
    }
    // The client waits 60 s at most and the handshake limit is ten minutes, so waiting for idle
    // connections to expire would not get it in.
    auto got = pilot.get(with_token("/api/health"), {.timeout = 60s});
    EXPECT_EQ(got.status, 200);
}

TEST(PilotServer, ServingEndsWithItsErrorLoggedWhenTheListenerBreaks) {
    test_support::LogCapture log;
    const auto& cert = test_support::pilot_test_certificate();
    auto state = new_phone_pilot_state();
    set_pairing_token(*state, std::string(kToken));
    UniqueFd listener = listen_on_loopback(0);
    const auto port = test_support::local_port(listener.get());
    // A second descriptor for the same socket. The first one moves into the server thread, and
    // this one lets the test reach the socket from outside.
    UniqueFd same_socket(::dup(listener.get()));
    std::thread serving(run_phone_pilot_runtime, std::move(listener),
                        http::TlsIdentity{cert.certificate_pem, cert.private_key_pem},
                        std::make_shared<PilotShutdown>(), build_phone_pilot_router(state), PilotServerSettings{});
    test_support::TempDir dir;
    const auto ca_file = (dir / "ca.pem").string();
    test_support::write_file(ca_file, cert.certificate_pem);
    // An answered request shows that the server is up and accepting before its socket is broken.
    auto got = fetch("https://127.0.0.1:" + std::to_string(port) + with_token("/api/health"), {.ca_file = ca_file});
    EXPECT_EQ(got.status, 200);
    // The listening socket stops listening under the server: every accept fails for good.
    ::shutdown(same_socket.get(), SHUT_RDWR);
    // Nobody has asked for a stop, so this returns only if the server gives up on its own. It also
    // makes sure that the error is logged before the log is searched.
    serving.join();
    EXPECT_TRUE(log.contains("phone-pilot 服务器错误：accept: Invalid argument"))
        << testing::PrintToString(log.messages(logging::Level::Error)) << log.events().size();
}
