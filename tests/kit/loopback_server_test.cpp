// The loopback server checked with libcurl directly: scripts, fault modes, recording.
#include <gtest/gtest.h>

#include <future>

#include "support/curl_fetch.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::fetch;
using test_support::FetchOptions;
using test_support::Gate;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using test_support::Reply;

TEST(LoopbackServer, ScriptedRouteRepliesWithStatusHeadersAndBody) {
    LoopbackServer server;
    server.on("GET", "/hello", Reply::text(201, "hi there").header("X-Test", "yes"));

    // The query is not part of the route, so both targets must reach the one script for "/hello".
    for (const char* target : {"/hello", "/hello?any=query"}) {
        SCOPED_TRACE(target);
        auto got = fetch(server.url(target));
        ASSERT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, 201);
        EXPECT_EQ(got.body, "hi there");
        EXPECT_NE(got.head.find("X-Test: yes"), std::string::npos);
        // The length is worked out from the body: "hi there" is 2 + 1 + 5 = 8 bytes.
        EXPECT_NE(got.head.find("Content-Length: 8"), std::string::npos);
    }
}

TEST(LoopbackServer, UnscriptedRoutesGetTheFallback) {
    LoopbackServer server;
    server.on("GET", "/known", Reply::text(200, "ok"));

    EXPECT_EQ(fetch(server.url("/unknown")).status, 404);
    EXPECT_EQ(fetch(server.url("/known"), {.method = "DELETE"}).status, 404) << "the method is part of the route";

    // The fallback is replaced while the server is running, and the next unmatched request must
    // already get the new one. It is a handler, so the reply can depend on the request.
    server.set_fallback([](const RecordedRequest& request) { return Reply::text(418, "no " + request.path); });
    auto got = fetch(server.url("/unknown"));
    EXPECT_EQ(got.status, 418);
    EXPECT_EQ(got.body, "no /unknown");
}

TEST(LoopbackServer, PiecesWithPausesArriveWhole) {
    struct Case {
        const char* name;
        Reply reply;
        const char* framing_header;
    };
    // Both cases send the same three pieces and differ only in how the end of the body is marked.
    // The stated length must cover all the pieces together: 6 + 5 + 5 = 16.
    const Case cases[] = {
        {"chunked", Reply::chunked(200, {"alpha-", "beta-", "gamma"}, 100ms), "Transfer-Encoding: chunked"},
        {"content length", Reply::paced(200, {"alpha-", "beta-", "gamma"}, 100ms), "Content-Length: 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on("GET", "/slow", c.reply);
        auto got = fetch(server.url("/slow"));
        ASSERT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.body, "alpha-beta-gamma");
        EXPECT_NE(got.head.find(c.framing_header), std::string::npos) << got.head;
        // Three pieces have two gaps of 100ms, hence 200ms. Only a lower bound is checked, because
        // a busy machine may take longer.
        EXPECT_GE(got.elapsed, 200ms) << "the two pauses were not kept";
    }
}

TEST(LoopbackServer, FaultsShowAsCurlErrors) {
    struct Case {
        const char* name;
        Reply reply;
        CURLcode expected;
    };
    // In the first case 3 of the 10 promised bytes arrive before the connection ends, which
    // libcurl reports as a partial file. In the second it ends before any byte of a response,
    // which has its own error code.
    const Case cases[] = {
        {"body shorter than its length", Reply::truncated(200, "abc", 10), CURLE_PARTIAL_FILE},
        {"closed without a reply", Reply::hang_up(), CURLE_GOT_NOTHING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the request count at zero, so the check for exactly
        // one request holds for both.
        LoopbackServer server;
        server.on("GET", "/fault", c.reply);
        EXPECT_EQ(fetch(server.url("/fault")).code, c.expected);
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST(LoopbackServer, HeldReplyWaitsUntilReleased) {
    LoopbackServer server;
    Gate gate;
    server.on("GET", "/held", Reply::text(200, "released").held(gate));

    // The launch policy forces a separate thread. A deferred call would not start until get(), and
    // no request would arrive to wait for.
    auto pending = std::async(std::launch::async, [&] { return fetch(server.url("/held")); });
    // Once the request is known to have arrived, the timeout below can be put down to the gate and
    // not to a client that has yet to connect.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "the reply did not wait for the gate";
    gate.open();
    auto got = pending.get();
    EXPECT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.body, "released");
}

// Borrowed pointers for the write callback. Both targets must outlive the transfer that uses them.
struct LockedText {
    std::mutex* mutex;
    std::string* text;
};

// libcurl may deliver the body in several calls, so each one appends. Returning any number other
// than size * count would make libcurl abort the transfer with a write error.
size_t append_locked(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<LockedText*>(user);
    std::lock_guard lock(*state->mutex);
    state->text->append(data, size * count);
    return size * count;
}

TEST(LoopbackServer, GateInsideTheBodyHoldsTheRest) {
    LoopbackServer server;
    Gate gate;
    Reply reply = Reply::chunked(200, {"first-", "second"}, 0ms);
    // Only the second piece is gated, so "first-" can leave at once while "second" waits for
    // gate.open() below.
    reply.body[1].gate = gate;
    server.on("GET", "/half", reply);
    std::string received;
    std::mutex mutex;

    // The transfer is driven by hand because fetch hands back its result only at the end, and this
    // test has to see the body while it is half received.
    auto pending = std::async(std::launch::async, [&] {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
        curl_easy_setopt(easy.get(), CURLOPT_URL, server.url("/half").c_str());
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append_locked);
        // The state can live on this thread's stack because curl_easy_perform blocks until the
        // transfer is over.
        LockedText state{&mutex, &received};
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);
        return curl_easy_perform(easy.get());
    });
    // The deadline only bounds a failing run. The loop normally leaves as soon as the first piece
    // is there.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is released before the sleep, so the callback can append between two polls.
            std::lock_guard lock(mutex);
            if (received == "first-")
                break;
        }
        std::this_thread::sleep_for(5ms);
    }
    {
        // A non-fatal check lets the test go on to open the gate even on failure, so the worker
        // can finish.
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, "first-");
    }
    gate.open();
    EXPECT_EQ(pending.get(), CURLE_OK);
    // No lock is needed here: get() has returned, so the worker has made its last append.
    EXPECT_EQ(received, "first-second");
}

TEST(LoopbackServer, StopGivesUpHeldRepliesAndClosesConnections) {
    auto server = std::make_unique<LoopbackServer>();
    Gate never;
    server->on("GET", "/held", Reply::text(200, "never").held(never));

    // Held for good, the call would only end at its own limit: long after a busy machine has stopped a server.
    auto pending =
        std::async(std::launch::async, [url = server->url("/held")] { return fetch(url, {.timeout = 120s}); });
    ASSERT_TRUE(server->wait_for_requests(1));
    server->stop();
    auto got = pending.get();
    // Any error will do, as the test does not fix how the broken connection shows up in libcurl.
    EXPECT_NE(got.code, CURLE_OK);
    // A call ended by its own limit would take about 120s, so less than 100s shows that stop()
    // ended it.
    EXPECT_LT(got.elapsed, 100s);
}

TEST(LoopbackServer, HandlerBuildsTheReplyFromTheRequest) {
    LoopbackServer server;
    server.on("POST", "/echo", [](const RecordedRequest& request) {
        return Reply::json(
            200,
            {{"method", request.method}, {"body", request.body}, {"name", request.query_param("name").value_or("")}});
    });
    auto got = fetch(server.url("/echo?name=ada"), {.method = "POST", .body = "payload", .send_body = true});
    ASSERT_EQ(got.code, CURLE_OK);
    // Comparing parsed values keeps key order and spacing out of the test.
    EXPECT_EQ(nlohmann::json::parse(got.body),
              (nlohmann::json{{"method", "POST"}, {"body", "payload"}, {"name", "ada"}}));
}

TEST(LoopbackServer, QueuedRepliesComeFirstInOrder) {
    LoopbackServer server;
    // The reply set with on() stands for good, while each queued one is used once. Four requests
    // therefore see 202, 503, then 200 twice.
    server.on("GET", "/status", Reply::text(200, "done"));
    server.enqueue("GET", "/status", Reply::text(202, "running"));
    server.enqueue("GET", "/status", Reply::text(503, "busy"));

    std::vector<long> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.push_back(fetch(server.url("/status")).status);
    EXPECT_EQ(statuses, (std::vector<long>{202, 503, 200, 200}));
}

TEST(LoopbackServer, RecordsEveryRequestAsSent) {
    LoopbackServer server;
    server.on("PUT", "/upload", Reply::empty(204));

    auto got = fetch(
        server.url("/upload?token=a%20b&x=1"),
        {.method = "PUT", .headers = {"X-One: 1", "Content-Type: text/plain"}, .body = "the body", .send_body = true});
    ASSERT_EQ(got.code, CURLE_OK);
    ASSERT_TRUE(server.wait_for_requests(1));
    auto recorded = server.requests_to("PUT", "/upload");
    ASSERT_EQ(recorded.size(), 1u);
    const auto& request = recorded[0];
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/upload?token=a%20b&x=1");
    EXPECT_EQ(request.path, "/upload");
    EXPECT_EQ(request.query, "token=a%20b&x=1");
    // The value comes back as sent, still percent-encoded: "%20" is not turned into a space.
    EXPECT_EQ(request.query_param("token"), "a%20b");
    EXPECT_EQ(request.query_param("missing"), std::nullopt);
    EXPECT_EQ(request.header("x-one"), "1") << "header names match without regard to case";
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_EQ(request.body, "the body");
    // The count must stay at one, so this wait is expected to run out. Its short limit keeps the
    // test quick.
    EXPECT_FALSE(server.wait_for_requests(2, 50ms));
}

TEST(LoopbackServer, KeepsConnectionsAliveBetweenRequests) {
    LoopbackServer server;
    server.on("GET", "/a", Reply::text(200, "a"));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);

    // Both calls share one easy handle, since libcurl keeps its open connections with the handle
    // and could not reuse one across separate handles.
    ASSERT_EQ(fetch(server.url("/a"), {}, easy.get()).code, CURLE_OK);
    ASSERT_EQ(fetch(server.url("/a"), {}, easy.get()).code, CURLE_OK);
    // Starting at -1 means a failed query cannot pass for the expected 0. libcurl counts the
    // connections opened by the latest transfer only.
    long new_connections = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_NUM_CONNECTS, &new_connections);
    EXPECT_EQ(new_connections, 0) << "the second request opened a new connection";
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(LoopbackServer, RequestBodyOverTheLimitGets413) {
    // The limit is inclusive: a body of 16 bytes is accepted and one of 17 is refused.
    LoopbackServer server(http::ServerOptions{.max_body_bytes = 16});
    server.on("POST", "/small", Reply::text(200, "ok"));

    EXPECT_EQ(fetch(server.url("/small"), {.method = "POST", .body = std::string(16, 'x'), .send_body = true}).status,
              200);
    EXPECT_EQ(fetch(server.url("/small"), {.method = "POST", .body = std::string(17, 'x'), .send_body = true}).status,
              413);
}

TEST(LoopbackServer, HeadGetsTheHeadAlone) {
    LoopbackServer server;
    server.on("HEAD", "/page", Reply::text(200, "twelve bytes"));
    auto got = fetch(server.url("/page"), {.method = "HEAD"});
    ASSERT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.body, "");
    // The head still states the length of the scripted body, 6 + 1 + 5 = 12, although none of it
    // is delivered.
    EXPECT_NE(got.head.find("Content-Length: 12"), std::string::npos);
}

TEST(LoopbackServer, RawHandlerStreamsAtWill) {
    LoopbackServer server;
    // A raw handler writes to the exchange itself and returns no Reply. The lambda has to return
    // void for ASSERT_TRUE to compile, and a failed one leaves only the handler, not the test.
    server.on_raw("GET", "/events", [](const RecordedRequest&, http::Exchange& exchange) {
        // No length is given, as the handler streams its body piece by piece.
        ASSERT_TRUE(exchange.begin(200, {{"Content-Type", "text/event-stream"}}, std::nullopt));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(exchange.write("data: " + std::to_string(i) + "\n\n"));
        // The client may have the whole body, and the test end stop the server, before this returns.
        (void)exchange.finish();
    });
    auto got = fetch(server.url("/events"));
    ASSERT_EQ(got.code, CURLE_OK);
    // The client sees the three writes joined in order, each event closed by its blank line.
    EXPECT_EQ(got.body, "data: 0\n\ndata: 1\n\ndata: 2\n\n");
}

}  // namespace
