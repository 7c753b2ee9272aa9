// The reply head reader: told once, before the body, for the reply whose body follows; it can stop the call.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "error_printer.h"
#include "support/loopback_server.h"

namespace {

using test_support::LoopbackServer;
using test_support::Reply;

TEST(HttpClientHead, ToldBeforeTheBodyAndAfterRedirects) {
    LoopbackServer server;
    server.on("GET", "/moved", Reply::redirect(302, "/file"));
    // The text "piece" is five bytes, which agrees with the range 0-4 out of 9 that the header
    // declares.
    server.on("GET", "/file", Reply::text(206, "piece", "video/mp4").header("Content-Range", "bytes 0-4/9"));
    std::vector<std::string> seen;
    auto request = http::Request::get(server.url("/moved"));
    request.follow_redirects = true;
    request.direct = true;
    // Heads and body pieces go into one list, so the later comparison checks their order as well
    // as their content.
    request.on_head = [&](int status, const http::Headers& headers) {
        seen.push_back(fmt::format("head {} {} {}", status, headers.get("Content-Type").value_or("-"),
                                   headers.get("Content-Range").value_or("-")));
        return true;
    };
    request.on_body = [&](std::string_view piece) {
        seen.push_back("body " + std::string(piece));
        return true;
    };
    auto response = http::Client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    // Exact equality also shows that the 302 from /moved was not reported: an extra head entry, or
    // a piece ahead of the head, would fail here.
    EXPECT_EQ(seen, (std::vector<std::string>{"head 206 video/mp4 bytes 0-4/9", "body piece"}));

    // Only the head callback is replaced. Its false return alone must end the call, and it does so
    // as an error of kind Aborted although a valid 206 had arrived.
    request.on_head = [](int, const http::Headers&) { return false; };
    auto stopped = http::Client().send(request);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, http::ErrorKind::Aborted);
}

}  // namespace
