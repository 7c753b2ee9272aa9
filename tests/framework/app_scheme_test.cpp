#include "framework/schemes/app_scheme.h"

#include <gtest/gtest.h>

#include "front_end_fixture.h"
#include "support/log_capture.h"

namespace {

using test_support::FrontEndFixture;

TEST(AppScheme, ServesFilesWithTheFallbacksAndContentTypes) {
    FrontEndFixture fixture;
    struct Case {
        const char* name;
        std::string url;
        std::string body_marker;
        std::string content_type;
    };
    // A fallback also answers 200, so the body marker is what tells a hit from a miss. The
    // parent-part row looks up /previz/../assets/main.js as it stands, finds nothing and gets the
    // main page. The glb row does hit its file; text/html is the type left when neither content
    // nor ending is recognised.
    const Case cases[] = {
        {"root", "app://localhost/", "MAIN", "text/html"},
        {"empty path", "app://localhost", "MAIN", "text/html"},
        {"folder page", "app://localhost/previz", "PREVIZ", "text/html"},
        {"folder page with slash", "app://localhost/previz/", "PREVIZ", "text/html"},
        {"page by name without .html", "app://localhost/director", "viewfinder", "text/html"},
        {"missing module falls back to the main page", "app://localhost/assets/x.js", "MAIN", "text/html"},
        {"chinese name percent-encoded",
         "app://localhost/sorn/ai-rules/%E6%8F%8F%E8%BF%B0%E6%88%96%E5%9B%BE%E7%89%87%20%E2%86%92%20%E7%94%9F%E6%88%90%"
         "E5%8F%AF%E8%B0%83%E7%89%A9%E4%BD%93.json",
         "object", "application/json"},
        {"query and fragment ignored", "app://localhost/assets/main.js?v=3#top", "main = 1", "text/javascript"},
        {"module script", "app://localhost/pose/core.mjs", "default 2", "text/javascript"},
        {"backslashes separate too", "app://localhost/assets%5Cmain.js", "main = 1", "text/javascript"},
        {"dot parts dropped", "app://localhost/./assets//main.js", "main = 1", "text/javascript"},
        {"parent part kept in the key", "app://localhost/previz/../assets/main.js", "MAIN", "text/html"},
        {"jpeg data under a png name", "app://localhost/thumbs/skeleton.png", "JFIF", "image/jpeg"},
        {"model without signature or known ending", "app://localhost/models/chair.glb", "glTF", "text/html"},
        {"svg by its ending", "app://localhost/logo.svg", "<svg", "image/svg+xml"},
        {"style sheet", "app://localhost/assets/style.css", "color", "text/css"},
        {"other address gives the empty path", "https://example.com/assets/main.js", "MAIN", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = fw::serve_app_request(c.url, "app://localhost", *fixture.table, std::nullopt);
        EXPECT_EQ(response.status, 200);
        EXPECT_NE(response.body.find(c.body_marker), std::string::npos) << response.body;
        // Asked for in lower case here and as Content-Type further down, so header lookup has to
        // ignore case.
        EXPECT_EQ(response.header("content-type").value_or(""), c.content_type);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin").value_or(""), "app://localhost");
        EXPECT_FALSE(response.header("Content-Security-Policy"));
    }
}

TEST(AppScheme, FallbacksAreLoggedInOrder) {
    FrontEndFixture fixture;
    test_support::LogCapture logs;
    fw::serve_app_request("app://localhost/nothing", "app://localhost", *fixture.table, std::nullopt);
    auto debug = logs.messages(logging::Level::Debug);
    // Fatal, because the indexing below would run past the vector if fewer messages came.
    ASSERT_GE(debug.size(), 3u);
    EXPECT_EQ(debug[0], "Asset `nothing` not found; fallback to nothing.html");
    EXPECT_EQ(debug[1], "Asset `nothing` not found; fallback to nothing/index.html");
    EXPECT_EQ(debug[2], "Asset `nothing` not found; fallback to index.html");
}

// The table has no /index.html, so the last fallback misses too. The body names the path without
// its query, a/b for a/b?q, and even the error carries the origin passed in.
TEST(AppScheme, WithoutAMainPageEveryMissIsA500) {
    std::vector<context::EmbeddedSource> files{{"/other.js", "x"}};
    auto table = context::EmbeddedFileTable::from_owned_blob(context::build_embedded_blob(files).value()).value();
    auto response = fw::serve_app_request("app://localhost/a/b?q", "http://127.0.0.1:4318", *table, std::nullopt);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: a/b");
    EXPECT_EQ(response.header("Content-Type").value_or(""), "text/plain");
    EXPECT_EQ(response.header("Access-Control-Allow-Origin").value_or(""), "http://127.0.0.1:4318");
}

TEST(AppScheme, PagesGetThePolicyWithTheScriptHashes) {
    FrontEndFixture fixture;
    std::string policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
    auto page = fw::serve_app_request("app://localhost/", "app://localhost", *fixture.table, policy);
    auto hashes = fixture.table->script_hashes_for("/index.html");
    std::string expected = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
    // Hashes go at the very end of the policy, each after a space. They land in script-src only
    // because that directive is the last one in this text, and their order counts since the whole
    // string is compared.
    for (const auto& hash : hashes)
        expected += " " + hash;
    EXPECT_EQ(page.header("Content-Security-Policy").value_or(""), expected);
    auto script = fw::serve_app_request("app://localhost/assets/main.js", "app://localhost", *fixture.table, policy);
    EXPECT_FALSE(script.header("Content-Security-Policy"));
}

TEST(AppScheme, InvalidUtf8InPagesIsReplaced) {
    // The byte FF cannot occur in UTF-8, so this one byte grows to the three bytes of U+FFFD, EF
    // BF BD.
    std::vector<context::EmbeddedSource> files{{"/index.html", "<p>\xFF ok</p>"}};
    auto table = context::EmbeddedFileTable::from_owned_blob(context::build_embedded_blob(files).value()).value();
    auto response = fw::serve_app_request("app://localhost/", "app://localhost", *table, std::nullopt);
    EXPECT_EQ(response.body, "<p>\xEF\xBF\xBD ok</p>");
}

// Empty and dot parts and a trailing slash vanish, but a .. part stays as plain text, so a/../b
// never turns into the key /b.
TEST(AppScheme, KeysOfRequestPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "/index.html"}, {"a//b", "/a/b"}, {"a\\b", "/a/b"}, {"./a/./b", "/a/b"},
        {"a/../b", "/a/../b"},         {"", "/"},        {"/", "/"},       {"a/", "/a"},
    };
    for (auto [path, key] : cases)
        EXPECT_EQ(fw::embedded_key(path), key) << path;
}

}  // namespace
