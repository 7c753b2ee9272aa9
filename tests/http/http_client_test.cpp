// The HTTP client against the loopback server: what goes out, what comes back, redirects.
#include "core/http_client.h"
#include "error_printer.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/loopback_server.h"

namespace {

using http::Client;
using http::ErrorKind;
using http::Request;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using test_support::Reply;

TEST(HttpClient, GetReturnsStatusHeadersAndBody) {
    LoopbackServer server;
    server.on("GET", "/item", Reply::text(203, "the item").header("X-Custom", "value"));
    Request request = Request::get(server.url("/item?id=7"));
    request.headers.add("Authorization", "Bearer t");
    request.headers.add("X-Empty", "");

    auto response = Client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 203);
    EXPECT_EQ(response->text(), "the item");
    EXPECT_EQ(response->headers.get("x-custom"), "value");
    EXPECT_EQ(response->headers.get("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response->effective_url, server.url("/item?id=7"));

    auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.target, "/item?id=7");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer t");
    EXPECT_EQ(recorded.header("X-Empty"), "") << "a header with an empty value is still sent";
    EXPECT_FALSE(recorded.header("Content-Type")) << "a GET without body names no content type";
}

TEST(HttpClient, BodiesGoOutWithTheirOwnContentTypeAndNoExpect) {
    struct Case {
        const char* name;
        std::string method;
        std::string body;
        std::string content_type;
        std::optional<std::string> expected_type;
    };
    const Case cases[] = {
        {"json post", "POST", R"({"a":1})", "application/json", "application/json"},
        {"large post", "POST", std::string(3 << 20, 'b'), "application/octet-stream", "application/octet-stream"},
        {"post without a type", "POST", "raw", "", std::nullopt},
        {"empty post", "POST", "", "application/json", "application/json"},
        {"put", "PUT", "replaced", "text/plain", "text/plain"},
        {"delete without body", "DELETE", "", "", std::nullopt},
        {"get with a body", "GET", "query", "text/plain", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on(c.method, "/in", Reply::empty(204));
        Request request;
        request.method = c.method;
        request.url = server.url("/in");
        request.set_body(c.body, c.content_type);

        auto response = Client().send(request);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 204);
        auto recorded = server.requests().at(0);
        EXPECT_EQ(recorded.method, c.method);
        EXPECT_EQ(recorded.body, c.body);
        EXPECT_EQ(recorded.header("Content-Type"), c.expected_type);
        EXPECT_FALSE(recorded.header("Expect")) << "the client waited for 100 Continue";
    }
}

TEST(HttpClient, HeadAndErrorStatusesAreReplies) {
    LoopbackServer server;
    server.on("HEAD", "/file", Reply::text(200, "0123456789"));
    server.on("GET", "/broken", Reply::json(500, {{"error", "busy"}}));

    auto head = Client().send(Request{.method = "HEAD", .url = server.url("/file")});
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->headers.get("Content-Length"), "10");
    EXPECT_TRUE(head->body.empty());

    auto broken = Client().send(Request::get(server.url("/broken")));
    ASSERT_TRUE(broken) << broken.error().message;
    EXPECT_EQ(broken->status, 500);
    EXPECT_FALSE(broken->success());
    EXPECT_EQ(broken->text(), R"({"error":"busy"})");
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAskedAndUpToTheLimit) {
    LoopbackServer server;
    for (int i = 0; i < 3; ++i) {
        server.on("GET", "/r" + std::to_string(i), Reply::redirect(302, "/r" + std::to_string(i + 1)));
    }
    server.on("GET", "/r3", Reply::text(200, "arrived"));

    auto unfollowed = Client().send(Request::get(server.url("/r0")));
    ASSERT_TRUE(unfollowed) << unfollowed.error().message;
    EXPECT_EQ(unfollowed->status, 302);
    EXPECT_EQ(unfollowed->headers.get("Location"), "/r1");

    Request follow = Request::get(server.url("/r0"));
    follow.follow_redirects = true;
    follow.max_redirects = 3;
    auto followed = Client().send(follow);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->text(), "arrived");
    EXPECT_EQ(followed->effective_url, server.url("/r3"));

    follow.max_redirects = 2;
    auto too_many = Client().send(follow);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind, ErrorKind::Redirect);
    EXPECT_EQ(too_many.error().curl_code, 47);
    // Reading error bodies does not turn the last unfollowed redirect into a reply.
    follow.max_error_body_bytes = 0;
    EXPECT_EQ(Client().send(follow).error().kind, ErrorKind::Redirect);
}

TEST(HttpClient, RedirectToAnotherSchemeIsRefused) {
    for (const char* target : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(target);
        LoopbackServer server;
        server.on("GET", "/away", Reply::redirect(301, target));
        Request request = Request::get(server.url("/away"));
        request.follow_redirects = true;
        auto response = Client().send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Redirect) << response.error().message;
        EXPECT_EQ(response.error().curl_code, 1);
    }
}

TEST(HttpClient, OnlyHttpAndHttpsUrlsAreSent) {
    for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "127.0.0.1/no-scheme", ""}) {
        SCOPED_TRACE(url);
        auto response = Client().send(Request::get(url));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::InvalidRequest) << response.error().message;
    }
}

TEST(HttpClient, HeaderValuesWithLineBreaksOrNulNeverLeave) {
    LoopbackServer server;
    server.on("GET", "/h", Reply::text(200, "ok"));
    struct Case {
        const char* name;
        http::HeaderField field;
        std::string content_type;
    };
    const Case cases[] = {
        {"line feed in a value", {"Authorization", "Bearer k\nX-Injected: 1"}, ""},
        {"carriage return in a value", {"Authorization", "Bearer k\r"}, ""},
        {"NUL in a value", {"Authorization", std::string("Bearer k\0x", 10)}, ""},
        {"line feed in a name", {"X-A\nX-B", "v"}, ""},
        {"line feed in the content type", {"X-Fine", "v"}, "text/plain\nX-Injected: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Request::get(server.url("/h"));
        request.headers.add(c.field.name, c.field.value);
        request.content_type = c.content_type;
        auto response = Client().send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::InvalidRequest);
        EXPECT_EQ(response.error().message.find("Bearer"), std::string::npos) << "the value stays out of the text";
    }
    EXPECT_EQ(server.request_count(), 0u);
    auto fine = Request::get(server.url("/h"));
    fine.headers.add("Authorization", "Bearer k\tx");
    ASSERT_TRUE(Client().send(fine));
}

// A failure tells whether a reply head had arrived, so callers can word a broken body apart from a
// request that got no answer.
TEST(HttpClient, BrokenRepliesAreTransferErrors) {
    struct Case {
        const char* name;
        Reply reply;
        int curl_code;
        int reply_status;
        bool after_success_head;
    };
    const Case cases[] = {
        {"truncated body", Reply::truncated(200, "partial", 100), 18, 200, true},
        {"truncated 2xx other than 200", Reply::truncated(206, "partial", 100), 18, 206, true},
        {"truncated error body", Reply::truncated(500, "partial", 100), 18, 500, false},
        {"closed without reply", Reply::hang_up(), 52, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on("GET", "/x", c.reply);
        auto response = Client().send(Request::get(server.url("/x")));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::Transfer);
        EXPECT_EQ(response.error().curl_code, c.curl_code);
        EXPECT_EQ(response.error().reply_status, c.reply_status);
        EXPECT_EQ(response.error().after_success_head(), c.after_success_head);
        EXPECT_FALSE(response.error().message.empty());
    }
}

TEST(HttpClient, RefusedConnectionIsAConnectError) {
    std::string url;
    {
        LoopbackServer server;
        url = server.url("/gone");
    }
    auto response = Client().send(Request::get(url));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Connect);
    EXPECT_EQ(response.error().curl_code, 7);
}

TEST(HttpClient, OneClientServesManyThreadsAtOnce) {
    LoopbackServer server;
    server.on("POST", "/echo", [](const RecordedRequest& request) { return Reply::text(200, request.body); });
    const Client client;
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::atomic<int> matched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string body = std::to_string(t) + ":" + std::to_string(i);
                auto response = client.send(Request::post(server.url("/echo"), body, "text/plain"));
                if (response && response->text() == body)
                    ++matched;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(matched.load(), kThreads * kEach);
}

TEST(HttpClient, NoProxyGoesStraightToTheHostWhateverTheEnvironmentSays) {
    LoopbackServer target;
    target.on("GET", "/health", Reply::text(200, "direct"));
    LoopbackServer proxy;
    proxy.set_fallback([](const RecordedRequest&) { return Reply::text(200, "via proxy"); });
    ::setenv("http_proxy", proxy.base_url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    Request proxied = Request::get(target.url("/health"));
    auto through = Client().send(proxied);
    Request direct = proxied;
    direct.direct = true;
    auto straight = Client().send(direct);
    ::unsetenv("http_proxy");

    ASSERT_TRUE(through) << through.error().message;
    EXPECT_EQ(through->text(), "via proxy") << "the environment's proxy applies by default";
    ASSERT_TRUE(straight) << straight.error().message;
    EXPECT_EQ(straight->text(), "direct");
    EXPECT_EQ(target.request_count(), 1u);
}

TEST(HttpClient, RedactedUrlsKeepNoQueryOrCredentials) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://relay.example.com/api/events?ticket=secret", "https://relay.example.com/api/events"},
        {"http://user:pass@host:8080/p#frag", "http://host:8080/p"},
        {"http://host/plain", "http://host/plain"},
        {"not a url?token=x", "not a url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(http::redact_url(c.url), c.expected);
    }
}

}  // namespace
