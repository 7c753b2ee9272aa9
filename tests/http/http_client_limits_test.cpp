// The HTTP client's limits: body size while bytes arrive, the time limits, streaming and stopping.
#include <gtest/gtest.h>

#include <future>

#include "core/http_client.h"
#include "error_printer.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using http::Client;
using http::ErrorKind;
using http::Request;
using test_support::Gate;
using test_support::LoopbackServer;
using test_support::Piece;
using test_support::Reply;

using Clock = std::chrono::steady_clock;

// A chunked reply (no declared length) whose last piece waits for a gate that the test never opens.
Reply endless(std::vector<std::string> pieces, Gate gate) {
    // The pieces given go out with no pause between them, and the gated one follows. The reply
    // therefore never completes, and a test using it must see the call ended by the client's own
    // limit.
    Reply reply = Reply::chunked(200, std::move(pieces), 0ms);
    reply.body.push_back(Piece{.bytes = "never", .gate = gate});
    return reply;
}

TEST(HttpClientLimits, BodySizeIsEnforcedWhileBytesArrive) {
    Gate never;
    LoopbackServer server;
    server.on("GET", "/declared", Reply::text(200, std::string(2000, 'd')));
    // The two pieces add up to 1600 bytes, so the 1000-byte limit is passed during the second one
    // while the body is still unfinished. A client that checked the size only at the end of the
    // body would wait here until the time limit.
    server.on("GET", "/endless", endless({std::string(800, 'a'), std::string(800, 'b')}, never));
    // 600 + 400 is exactly 1000, the limit itself, which must still be accepted.
    server.on("GET", "/exact", Reply::chunked(200, {std::string(600, 'e'), std::string(400, 'e')}, 0ms));

    struct Case {
        const char* name;
        const char* path;
        bool streamed;
        bool ok;
    };
    const Case cases[] = {
        {"declared length over the limit", "/declared", false, false},
        {"chunked body passing the limit", "/endless", false, false},
        {"streamed body passing the limit", "/endless", true, false},
        {"body exactly at the limit", "/exact", false, true},
        {"streamed body exactly at the limit", "/exact", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t streamed_bytes = 0;
        Request request = Request::get(server.url(c.path));
        request.max_body_bytes = 1000;
        request.timeouts.total = 5s;  // a limit not enforced shows as a timeout, not a hang
        if (c.streamed) {
            request.on_body = [&](std::string_view piece) {
                streamed_bytes += piece.size();
                return true;
            };
        }
        auto response = Client().send(request);
        // This holds for the failing cases too: of /endless the sink may be given the first 800
        // bytes, but not the whole second piece, which would bring it to 1600.
        EXPECT_LE(streamed_bytes, 1000u);
        if (c.ok) {
            ASSERT_TRUE(response) << response.error().message;
            // A streamed body is not kept in the response, so its size has to come from what the
            // sink counted.
            EXPECT_EQ(c.streamed ? streamed_bytes : response->body.size(), 1000u);
            continue;
        }
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::TooLarge) << response.error().message;
        EXPECT_EQ(response.error().curl_code, 63);
    }
    // The gate is still closed, so the refusals above did not depend on the last piece being sent.
    EXPECT_FALSE(never.is_open());
}

TEST(HttpClientLimits, EachTimeLimitEndsAStalledCall) {
    Gate never;
    LoopbackServer server;
    server.on("GET", "/held", Reply::text(200, "late").held(never));
    server.on("GET", "/stalls", endless({"first"}, never));
    // A body that takes a minute to arrive, a piece every 100 ms.
    server.on("GET", "/slow", Reply::paced(200, std::vector<std::string>(600, "x"), 100ms));

    // Each case sets one short limit and expects the message belonging to it, so a call ended by a
    // different limit fails even though the error kind is Timeout throughout.
    struct Case {
        const char* name;
        const char* path;
        http::Timeouts timeouts;
        const char* message;
        int reply_status;  // of the head that had arrived, 0 for none
    };
    const Case cases[] = {
        {"no reply", "/held", {.reply = 200ms}, "no reply within 200 ms", 0},
        {"whole call", "/held", {.total = 200ms}, "timed out", 0},
        // The other limits lie far beyond the one each case names, generous for a busy machine.
        {"idle body", "/stalls", {.reply = 60s, .idle = 200ms}, "no data received for 200 ms", 200},
        {"slow body",
         "/slow",
         {.reply = 60s, .body = 300ms, .idle = 60s},
         "reply body not received within 300 ms",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = Request::get(server.url(c.path));
        request.timeouts = c.timeouts;
        // The "whole call" case brings its own total of 200 ms, which must not be overwritten.
        if (!request.timeouts.total)
            request.timeouts.total = 120s;  // a limit not enforced fails, not hangs
        auto started = Clock::now();
        auto response = Client().send(request);
        auto elapsed = Clock::now() - started;
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Timeout);
        EXPECT_EQ(response.error().curl_code, 28);
        EXPECT_EQ(response.error().reply_status, c.reply_status);
        EXPECT_NE(response.error().message.find(c.message), std::string::npos) << response.error().message;
        // The error tells whether a reply had begun: true for the stalled and slow bodies, whose
        // 200 had arrived, and false for /held, which sent nothing.
        EXPECT_EQ(response.error().after_head(), c.reply_status != 0);
        // The shortest limit in the table is 200 ms; the 50 ms below it are slack for timing.
        EXPECT_GE(elapsed, 150ms) << "the call ended before any limit ran out";
        EXPECT_LT(elapsed, 60s) << "the limit was not enforced while the server kept the call open";
    }
}

TEST(HttpClientLimits, ClientLimitsApplyUnlessTheRequestSetsItsOwn) {
    Gate gate;
    LoopbackServer server;
    server.on("GET", "/held", Reply::text(200, "late").held(gate));
    // This limit belongs to the client and applies to requests that leave their own reply limit
    // unset.
    const Client client(http::ClientSettings{.timeouts = {.reply = 200ms}});

    auto response = client.send(Request::get(server.url("/held")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Timeout);

    Request patient = Request::get(server.url("/held"));
    patient.timeouts.reply = 120s;
    // The call runs on another thread because this one has to open the gate it waits for. The
    // lambda refers to local objects; the future is declared after them, so its destructor waits
    // for the call before they go.
    auto pending = std::async(std::launch::async, [&] { return client.send(patient); });
    // The count includes the first request, which timed out, so two means that the patient one has
    // reached the server.
    ASSERT_TRUE(server.wait_for_requests(2));
    // Waiting 300 ms outlasts the client's 200 ms. Had that limit applied, the call would have
    // failed before the gate opened.
    std::this_thread::sleep_for(300ms);
    gate.open();
    auto late = pending.get();
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_EQ(late->text(), "late");
}

TEST(HttpClientLimits, StreamingGetsEachPieceAndCanStop) {
    LoopbackServer server;
    // The 50 ms between pieces lets each arrive by itself, which the stop after "one," further
    // down relies on.
    server.on("GET", "/stream", Reply::chunked(200, {"one,", "two,", "three"}, 50ms));

    std::string streamed;
    Request request = Request::get(server.url("/stream"));
    request.on_body = [&](std::string_view piece) {
        streamed += piece;
        return true;
    };
    auto whole = Client().send(request);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(streamed, "one,two,three");
    EXPECT_TRUE(whole->body.empty()) << "a streamed body is not also collected";

    // Both sinks append to this same string, so the text of the first call must go before the
    // second.
    streamed.clear();
    request.on_body = [&](std::string_view piece) {
        streamed += piece;
        return false;
    };
    auto stopped = Client().send(request);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::Aborted);
    EXPECT_EQ(stopped.error().curl_code, 42);
    // The piece for which the sink returned false was still delivered, and nothing came after it.
    EXPECT_EQ(streamed, "one,");
}

TEST(HttpClientLimits, ErrorRepliesAreCollectedNotStreamed) {
    LoopbackServer server;
    server.on("GET", "/missing", Reply::text(404, "no such thing"));
    bool sink_called = false;
    Request request = Request::get(server.url("/missing"));
    // The assignment yields true, so a sink called by mistake would be recorded without also
    // stopping the call.
    request.on_body = [&](std::string_view) { return sink_called = true; };

    auto response = Client().send(request);
    // A 404 is a completed call, not a client error: the status and text are read from the
    // response.
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->text(), "no such thing");
    EXPECT_FALSE(sink_called);
}

TEST(HttpClientLimits, CancelFlagAndProgressCallbackStopTheCall) {
    Gate never;
    LoopbackServer server;
    server.on("GET", "/held", Reply::text(200, "late").held(never));
    // The second piece waits for a gate nobody opens, so the first one arrives alone however busy the machine.
    Reply big_reply = Reply::chunked(200, {std::string(1000, 'a'), std::string(1000, 'b')}, 0ms);
    big_reply.body[1].gate = never;
    server.on("GET", "/big", big_reply);

    std::atomic<bool> cancel{false};
    Request held = Request::get(server.url("/held"));
    held.cancel = &cancel;
    auto pending = std::async(std::launch::async, [&] { return Client().send(held); });
    // The flag is set only once the request has reached the server, so this cancels a call in
    // progress and not one yet to start.
    ASSERT_TRUE(server.wait_for_requests(1));
    auto cancelled_at = Clock::now();
    cancel = true;
    auto cancelled = pending.get();
    // The gate stays shut and the request sets no time limit of its own, so a prompt end shows
    // that the flag is noticed while no data arrives.
    EXPECT_LT(Clock::now() - cancelled_at, 1s);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ErrorKind::Aborted);
    EXPECT_EQ(cancelled.error().message, "cancelled");

    std::uint64_t last_seen = 0;
    Request big = Request::get(server.url("/big"));
    big.on_progress = [&](std::uint64_t received, std::uint64_t) {
        last_seen = received;
        // At 1000 bytes received the comparison is false, which stops the call. The second piece
        // is held back, so the count cannot jump past 1000 to 2000.
        return received < 1000;
    };
    auto stopped = Client().send(big);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::Aborted);
    EXPECT_EQ(last_seen, 1000u);
}

TEST(HttpClientLimits, ExceptionFromTheSinkReachesTheCaller) {
    LoopbackServer server;
    server.on("GET", "/x", Reply::text(200, "body"));
    Request request = Request::get(server.url("/x"));
    // The return type is written out because a body that only throws would be deduced as void,
    // while the sink has to return bool.
    request.on_body = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
    // The exception must come out of send with its own type, not be turned into an error result
    // such as Aborted.
    EXPECT_THROW((void)Client().send(request), std::runtime_error);
}

}  // namespace
