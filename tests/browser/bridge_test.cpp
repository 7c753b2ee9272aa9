// Browser mode: pages served with the bootstrap script, invokes carried over HTTP with their labels and
// outcomes, events delivered to the right pages, and requests from elsewhere refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/http_client.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "framework/app.h"
#include "framework/browser/bridge.h"
#include "framework/browser/event_hub.h"
#include "framework/browser/folder_files.h"
#include "framework/invoke_body.h"
#include "framework/runtime.h"
#include "support/lan_crowd.h"
#include "support/temp_dir.h"

namespace {

using fw::browser::Bridge;
using fw::browser::BridgeOptions;

struct SeenInvoke {
    std::string window, webview, cmd;
    fw::Payload payload;
};

class BridgeTest : public ::testing::Test {
  protected:
    // What a test changes in the bridge's options before it starts.
    virtual void configure(BridgeOptions&) {}

    void SetUp() override {
        test_support::write_file(dir / "index.html",
                                 "<!doctype html><html><HEAD data-x=\"1\"><title>t</title></head></html>");
        std::filesystem::create_directories(dir / "desk6");
        test_support::write_file(dir / "desk6/index.html", "<html><head></head><body>desk</body></html>");
        test_support::write_file(dir / "app.js", "console.log('x')");
        std::filesystem::create_directories(dir / "kit");
        test_support::write_file(dir / "kit/chair.glb", std::string("glTF\x02\0\0\0<head>", 14));
        BridgeOptions options;
        options.files = std::make_shared<fw::browser::FolderFiles>(dir.path());
        options.page_scripts = {"/*page api*/"};
        // The relay's address; an address no policy can name as it is stays out.
        options.media_origins = {"http://127.0.0.1:9/api/relay", "http://x;script-src *"};
        std::filesystem::create_directories(dir / "media");
        fw::Paths paths;
        paths.temp = dir / "media";
        options.asset_scope.emplace(std::vector<std::string>{"$TEMP/**"}, std::vector<std::string>{}, paths);
        options.window_for_path = [](std::string_view path) {
            return path == "/desk6/index.html" ? std::string("director-desk-6") : std::string("main");
        };
        options.invoke = [this](const std::string& window, const std::string& webview, std::string cmd,
                                fw::Payload payload, std::function<void(fw::InvokeReply)> done, fw::ReplyRoom) {
            std::unique_lock lock(mutex);
            seen.push_back({window, webview, cmd, payload});
            // A "later" call is answered when the test says so, as a long command would be.
            if (cmd == "later") {
                held.push_back(std::move(done));
                return;
            }
            lock.unlock();
            if (cmd == "fails")
                done(fw::InvokeReply{false, "\"Command fails not found\""});
            else
                done(fw::InvokeReply{true, R"({"answer":42})"});
        };
        configure(options);
        auto started = Bridge::start(std::move(options));
        ASSERT_TRUE(started) << started.error();
        bridge = std::move(*started);
        // The page load with the announced address swaps the key for the cookie the other requests carry.
        auto swapped = client.send(http::Request::get(bridge->address()));
        ASSERT_TRUE(swapped) << swapped.error().message;
        ASSERT_EQ(swapped->status, 303);
        auto set_cookie = swapped->headers.get("Set-Cookie").value_or("");
        key_cookie = set_cookie.substr(0, set_cookie.find(';'));
    }

    // A request of one of the bridge's pages: with its cookie unless the headers name another.
    http::Response send(http::Request request, http::Headers headers) {
        request.headers = std::move(headers);
        if (!request.headers.contains("Cookie"))
            request.headers.add("Cookie", key_cookie);
        auto response = client.send(request);
        EXPECT_TRUE(response) << response.error().message;
        return response ? *response : http::Response{};
    }

    http::Response get(const std::string& path, http::Headers headers = {}) {
        return send(http::Request::get(bridge->origin() + path), std::move(headers));
    }

    // A request written as it is, for heads no client would send; what the bridge answered.
    std::string send_raw(const std::string& request) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(bridge->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::string answer;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
        return answer;
    }

    http::Response post_invoke(const std::string& body, http::Headers headers) {
        return send(http::Request::post(bridge->origin() + "/__tarnis__/invoke", body, "application/json"),
                    std::move(headers));
    }

    test_support::TempDir dir;
    http::Client client;
    std::unique_ptr<Bridge> bridge;
    std::string key_cookie;
    std::mutex mutex;
    std::vector<SeenInvoke> seen;
    std::vector<std::function<void(fw::InvokeReply)>> held;
};

TEST_F(BridgeTest, PagesGetTheBootstrapScriptFirstAndOtherFilesAreServedAsTheyAre) {
    auto page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.text(),
              "<!doctype html><html><HEAD data-x=\"1\"><script "
              "src=\"/__tarnis__/page-api.js?window=main&amp;webview=main\"></script><title>t</title></head></html>");

    // The window comes from the page's path, or from the address when it names one.
    EXPECT_NE(get("/desk6/index.html").text().find("page-api.js?window=director-desk-6&amp;"), std::string::npos);
    EXPECT_NE(get("/desk6/index.html?window=previz-studio").text().find("window=previz-studio&amp;"),
              std::string::npos);
    // A label that is not a plain word never reaches the page.
    EXPECT_NE(get("/index.html?window=%3Cscript%3E").text().find("window=main&amp;"), std::string::npos);

    auto script = get("/app.js");
    EXPECT_EQ(script.text(), "console.log('x')");
    EXPECT_EQ(script.headers.get("Content-Type").value_or(""), "text/javascript");
    // A model goes out as "text/html" by the content-type rule, yet byte for byte: it is no page.
    auto model = get("/kit/chair.glb");
    EXPECT_EQ(model.headers.get("Content-Type").value_or(""), "text/html");
    EXPECT_EQ(model.text(), std::string("glTF\x02\0\0\0<head>", 14));

    auto api = get("/__tarnis__/page-api.js?window=director-desk-6&webview=director-desk-6");
    EXPECT_EQ(api.status, 200);
    std::string text = api.text();
    EXPECT_TRUE(text.starts_with(
        R"(window.__TARNIS_METADATA__ = Object.freeze({"assetBase":"/__tarnis__/asset/","browserMode":true,)"
        R"("mostFileBytes":536870912,"webview":"director-desk-6",)"
        R"("window":"director-desk-6"});)"))
        << text.substr(0, 120);
    EXPECT_LT(text.find("messageHandlers"), text.find("/*page api*/"));

    // An unknown path falls back to the start page, as in the app scheme.
    EXPECT_NE(get("/no/such/page").text().find("<title>t</title>"), std::string::npos);
    EXPECT_EQ(get("/__tarnis__/nothing").status, 404);
}

TEST_F(BridgeTest, InvokesCarryTheirLabelsAndOutcomes) {
    http::Headers labels{{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}};
    auto ok = post_invoke(R"({"cmd":"get_project_record","payload":{"projectId":"p1"}})", labels);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.headers.get("Tarnis-Outcome").value_or(""), "resolve");
    EXPECT_EQ(ok.text(), R"({"answer":42})");

    auto rejected = post_invoke(R"({"cmd":"fails"})", labels);
    EXPECT_EQ(rejected.headers.get("Tarnis-Outcome").value_or(""), "reject");
    EXPECT_EQ(rejected.text(), "\"Command fails not found\"");

    auto bytes = post_invoke(R"({"cmd":"raw","payload":[1,2,255],"bytes":true})", labels);
    EXPECT_EQ(bytes.headers.get("Tarnis-Outcome").value_or(""), "resolve");

    // On "invoke/<command>" the argument is the body, read by its type as the real window's ipc scheme reads it.
    auto post_body = [&](const std::string& route, std::string body, std::string_view type) {
        return send(
            http::Request::post(bridge->origin() + "/__tarnis__/invoke/" + route, std::move(body), std::string(type)),
            labels);
    };
    const std::string with_bytes =
        std::string(R"({"args":{"path":"a.bin"},"bytes":[["data",3]]})") + "\n" + std::string("\x01\x00\xff", 3);
    EXPECT_EQ(post_body("plugin%3Afs%7Cwrite_file", with_bytes, fw::kJsonWithBytesType).status, 200);
    EXPECT_EQ(post_body("raw", std::string("\x00\x07", 2), "application/octet-stream").status, 200);
    auto cut_short = post_body("x",
                               R"({"args":{},"bytes":[["data",9]]})"
                               "\nab",
                               fw::kJsonWithBytesType);
    EXPECT_EQ(cut_short.status, 400);
    EXPECT_EQ(cut_short.text(), "invalid invoke body: the bytes of data are cut short");

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3].cmd, "plugin:fs|write_file");
    EXPECT_EQ((*seen[3].payload.json())["path"], "a.bin");
    EXPECT_EQ((*seen[3].payload.json())["data"], fw::Json::binary({1, 0, 255}));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(seen[4].payload.value), (std::vector<std::uint8_t>{0, 7}));
    EXPECT_EQ(seen[0].window, "main");
    EXPECT_EQ(seen[0].cmd, "get_project_record");
    EXPECT_EQ((*seen[0].payload.json())["projectId"], "p1");
    // A message without a payload invokes with an empty object, like the page API's own default.
    EXPECT_EQ(*seen[1].payload.json(), fw::Json::object());
    ASSERT_TRUE(seen[2].payload.is_bytes());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(seen[2].payload.value), (std::vector<std::uint8_t>{1, 2, 255}));
}

// Long texts come in parts, each page (window and web view) with its own share of the room: one page that
// reserves its whole share refuses none of another's, and the text goes to the call of its page and command.
class BridgePartsTest : public BridgeTest {
  protected:
    void configure(BridgeOptions& options) override {
        options.parts_limits = {.file_bytes = 3000, .bytes_per_page = 8000};
    }
};

TEST_F(BridgePartsTest, EachPageSendsItsLongTextsInItsOwnShare) {
    const std::string whole = "4000";
    auto part = [&](const std::string& webview, const std::string& cmd, const std::string& id,
                    const std::string& total) {
        auto answer = post_invoke(
            R"({"cmd":")" + cmd + R"(","part":{"id":")" + id + R"(","at":0,"total":)" + total + R"(,"text":"QUJD"}})",
            {{"Tarnis-Window", "main"}, {"Tarnis-Webview", webview}});
        return answer.headers.get("Tarnis-Outcome").value_or("") + " " + answer.text();
    };
    EXPECT_EQ(part("main", "upload", "a", whole), "resolve null");
    EXPECT_EQ(part("main", "upload", "b", whole), "resolve null");
    EXPECT_EQ(part("main", "upload", "c", "4"),
              "reject \"too many files are being sent at once: send this one again later\"");
    EXPECT_EQ(part("desk", "upload", "a", "4"), "resolve null");
    EXPECT_EQ(post_invoke(R"({"part":{"id":"d","at":0,"total":4,"text":"QUJD"}})",
                          {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "desk"}})
                  .text(),
              "invalid invoke body: missing field `cmd`");

    auto call = post_invoke(R"({"cmd":"upload","payload":{"name":"n"},"parts":{"base64":"a"}})",
                            {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "desk"}});
    EXPECT_EQ(call.headers.get("Tarnis-Outcome").value_or(""), "resolve");
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen[0].payload.json(), (fw::Json{{"name", "n"}, {"base64", "QUJD"}}));
}

TEST_F(BridgeTest, RefusesRequestsThatDoNotComeFromItsOwnPages) {
    struct Case {
        const char* name;
        http::Headers headers;
        std::string body;
        int status;
    };
    const std::string port = std::to_string(bridge->port());
    const Case cases[] = {
        {"another site's page",
         {{"Origin", "http://evil.test"}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x"})",
         403},
        {"a rebound host name",
         {{"Host", "evil.test:" + port}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x"})",
         403},
        // Every server of the machine shares the cookies of these names: the bridge answers to its own.
        {"the loopback address",
         {{"Host", "127.0.0.1:" + port}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x"})",
         403},
        {"localhost",
         {{"Host", "localhost:" + port}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x"})",
         403},
        {"a page of the loopback address",
         {{"Origin", "http://127.0.0.1:" + port}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x"})",
         403},
        {"no labels", {}, R"({"cmd":"x"})", 400},
        {"a label that is not a word", {{"Tarnis-Window", "ma in"}, {"Tarnis-Webview", "main"}}, R"({"cmd":"x"})", 400},
        {"not a message", {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}}, R"([1,2])", 400},
        {"bytes out of range",
         {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}},
         R"({"cmd":"x","payload":[256],"bytes":true})",
         400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post_invoke(c.body, c.headers).status, c.status);
    }
    // A second Host or Origin field beside the right one: a check of the first would pass.
    const std::string host = bridge->origin().substr(std::string_view("http://").size());
    const std::string invoke = "POST /__tarnis__/invoke HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + key_cookie +
                               "\r\nTarnis-Window: main\r\nTarnis-Webview: main\r\nConnection: close\r\n"
                               "Content-Length: 11\r\n";
    for (const std::string& second : {"Host: evil.test:" + port, "Origin: " + bridge->origin() + "\r\nOrigin: null"}) {
        SCOPED_TRACE(second);
        std::string answer = send_raw(invoke + second + "\r\n\r\n" + R"({"cmd":"x"})");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400") || answer.starts_with("HTTP/1.1 403")) << answer;
    }
    EXPECT_TRUE(
        send_raw(invoke + "Origin: " + bridge->origin() + "\r\n\r\n" + R"({"cmd":"x"})").starts_with("HTTP/1.1 200"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(get("/", {{"Host", "evil.test:" + port}}).status, 403);
}

TEST_F(BridgeTest, EveryRouteNeedsTheKeyWhichTheAnnouncedAddressSwapsForACookie) {
    // The bridge's own name, which no other server has.
    const std::string origin = bridge->origin();
    EXPECT_TRUE(origin.starts_with("http://tarnis-")) << origin;
    EXPECT_TRUE(origin.ends_with(".localhost:" + std::to_string(bridge->port()))) << origin;
    EXPECT_EQ(bridge->address(), origin + "/?tarnis-key=" + key_cookie.substr(key_cookie.find('=') + 1));

    // The swap: the cookie is out of the page's reach and stays with this host, and the key leaves the address.
    auto swapped = client.send(http::Request::get(bridge->address().substr(0, bridge->address().find('?')) +
                                                  "index.html?window=main&" +
                                                  bridge->address().substr(bridge->address().find('?') + 1)));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->status, 303);
    EXPECT_EQ(swapped->headers.get("Location").value_or(""), "/index.html?window=main");
    auto set_cookie = swapped->headers.get("Set-Cookie").value_or("");
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos) << set_cookie;
    EXPECT_EQ(set_cookie.find("Domain"), std::string::npos) << set_cookie;
    EXPECT_TRUE(set_cookie.starts_with("tarnis-bridge=")) << set_cookie;
    EXPECT_TRUE(set_cookie.starts_with(key_cookie)) << set_cookie;
    EXPECT_EQ(get("/").status, 200);

    const std::string wrong_cookie = "tarnis-bridge=wrong";
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string cookie;
    };
    const Case cases[] = {
        {"a page without the cookie", "GET", "/", "x=1"},
        {"the page API without it", "GET", "/__tarnis__/page-api.js", "x=1"},
        {"the event stream without it", "GET", "/__tarnis__/events", "x=1"},
        {"a local file without it", "GET", "/__tarnis__/asset/%2Ftmp", "x=1"},
        {"an invoke without it", "POST", "/__tarnis__/invoke", "x=1"},
        {"a wrong key in the cookie", "GET", "/", wrong_cookie},
        {"the key under another name", "GET", "/", "tarnis-bridge-1" + key_cookie.substr(key_cookie.find('='))},
        {"a wrong key in the address", "GET", "/?tarnis-key=wrong", "x=1"},
        {"the key in an invoke's address", "POST",
         "/__tarnis__/invoke?" + bridge->address().substr(bridge->address().find('?') + 1), "x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request = c.method == "POST"
                                    ? http::Request::post(bridge->origin() + c.path, "{}", "application/json")
                                    : http::Request::get(bridge->origin() + c.path);
        auto got = send(request, {{"Cookie", c.cookie}, {"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}});
        EXPECT_EQ(got.status, 403);
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.empty());
}

TEST_F(BridgeTest, AnswersAreNeitherSniffedNorFramedElsewhereAndNulPathsAreRefused) {
    for (const std::string path : {"/", "/app.js", "/__tarnis__/page-api.js", "/__tarnis__/nothing"}) {
        SCOPED_TRACE(path);
        auto got = get(path);
        EXPECT_EQ(got.headers.get("X-Content-Type-Options").value_or(""), "nosniff");
        EXPECT_EQ(got.headers.get("X-Frame-Options").value_or(""), "SAMEORIGIN");
        EXPECT_EQ(got.headers.get("Referrer-Policy").value_or(""), "no-referrer");
        EXPECT_NE(got.headers.get_all("Content-Security-Policy").size(), 0u);
        // Pictures and media of the bridge, data:, blob:, https: and the relay only: not of another port
        // of the bridge's host name, which the key's cookie would reach.
        const std::string sources = "'self' data: blob: https: http://127.0.0.1:9";
        EXPECT_EQ(got.headers.get_all("Content-Security-Policy").front(),
                  "frame-ancestors 'self'; img-src " + sources + "; media-src " + sources);
    }
    // A page of another site, framing ours or pointing an image here, carries our cookie only when the
    // browser sends it; Sec-Fetch-Site tells such requests apart even then.
    EXPECT_EQ(get("/", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "iframe"}}).status, 403);
    EXPECT_EQ(get("/", {{"Sec-Fetch-Site", "same-site"}}).status, 403);
    EXPECT_EQ(get("/", {{"Sec-Fetch-Site", "none"}}).status, 200);
    EXPECT_EQ(get("/index%00.html").status, 400);
    EXPECT_EQ(get("/__tarnis__/asset/" + text::percent_encode_component((dir / "media/a").string()) + "%00.bin").status,
              400);
}

TEST_F(BridgeTest, HostileInvokeBodiesGetTheReadersReason) {
    struct Case {
        const char* name;
        std::string body;
        std::string reason;  // part of the reply
    };
    const Case cases[] = {
        {"deep nesting", std::string(100'000, '[') + std::string(100'000, ']'), "recursion limit exceeded"},
        {"deep nesting in the payload",
         R"({"cmd":"plugin:event|emit","payload":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         "recursion limit exceeded"},
        {"cmd not a text", R"({"cmd":5})", "invalid type: integer `5`, expected a string"},
        {"cmd missing", R"({"payload":{}})", "missing field `cmd`"},
        {"bytes not a flag", R"({"cmd":"x","bytes":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"bytes of a text", R"({"cmd":"x","payload":"abc","bytes":true})", "payload: invalid type"},
        {"not an object", R"([1,2])", "expected an object"},
        {"invalid UTF-8", "{\"cmd\":\"\xff\"}", "invalid"},
        {"not JSON", "{cmd}", "invalid invoke body: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = post_invoke(c.body, {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}});
        EXPECT_EQ(got.status, 400);
        EXPECT_NE(got.text().find(c.reason), std::string::npos) << got.text();
    }
    // A huge text is only a text: the bridge goes on.
    auto huge = post_invoke(R"({"cmd":"x","payload":{"text":")" + std::string(8 << 20, 'a') + R"("}})",
                            {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}});
    EXPECT_EQ(huge.status, 200);
    EXPECT_EQ(get("/").status, 200);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ((*seen[0].payload.json())["text"].get_ref<const std::string&>().size(), 8u << 20);
}

TEST_F(BridgeTest, LocalFilesComeFromTheAssetRouteWithinTheScopeAndWithRanges) {
    test_support::write_file(dir / "media/clip one.bin", "0123456789");
    test_support::write_file(dir / "outside.bin", "secret");
    const std::string file =
        "/__tarnis__/asset/" + text::percent_encode_component((dir / "media/clip one.bin").string());

    auto whole = get(file);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.text(), "0123456789");
    EXPECT_EQ(whole.headers.get("Accept-Ranges").value_or(""), "bytes");

    auto piece = get(file, {{"Range", "bytes=2-4"}});
    EXPECT_EQ(piece.status, 206);
    EXPECT_EQ(piece.text(), "234");
    EXPECT_EQ(piece.headers.get("Content-Range").value_or(""), "bytes 2-4/10");
    EXPECT_EQ(get(file, {{"Range", "bytes=20-"}}).status, 416);

    struct Case {
        const char* name;
        std::string path;
        http::Headers headers;
        int status;
    };
    const std::string media = (dir / "media").string();
    const Case cases[] = {
        {"outside the scope",
         "/__tarnis__/asset/" + text::percent_encode_component((dir / "outside.bin").string()),
         {},
         403},
        {"a climb out of the scope",
         "/__tarnis__/asset/" + text::percent_encode_component(media + "/../outside.bin"),
         {},
         403},
        {"missing", "/__tarnis__/asset/" + text::percent_encode_component(media + "/none.bin"), {}, 404},
        {"a folder", "/__tarnis__/asset/" + text::percent_encode_component(media), {}, 403},
        {"another site's page", file, {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"our own page", file, {{"Sec-Fetch-Site", "same-origin"}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.path, c.headers).status, c.status);
    }
}

// What one page's event stream has received so far; written by the stream's thread, read by the test.
class Stream {
  public:
    void append(std::string_view piece) {
        std::lock_guard lock(mutex_);
        text_ += piece;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool has(std::string_view part) const { return text().find(part) != std::string::npos; }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The id a browser's stream named itself with first.
std::string named_id(const Stream& stream) {
    const std::string text = stream.text();
    const size_t at = text.find("{\"id\":\"") + 7;
    return text.substr(at, text.find('"', at) - at);
}

// Reads an event stream into `stream` until `stop` turns true.
void read_stream(http::Client& client, const std::string& url, const std::string& cookie, std::atomic<bool>& stop,
                 Stream& stream) {
    auto request = http::Request::get(url);
    request.headers.add("Cookie", cookie);
    request.cancel = &stop;
    request.on_body = [&stream](std::string_view piece) {
        stream.append(piece);
        return true;
    };
    (void)client.send(request);
}

// A minute at most: a bound on a hang, generous for a sanitized build on a busy machine.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A browser's stream, read on a thread until `stop` turns true; returns once the stream has named itself.
std::thread read_browser_stream(http::Client& client, const Bridge& bridge, const std::string& cookie,
                                std::atomic<bool>& stop, Stream& stream) {
    std::thread reader(
        [&] { read_stream(client, bridge.origin() + "/__tarnis__/events?scope=browser", cookie, stop, stream); });
    EXPECT_TRUE(eventually([&] { return stream.has("event: stream\ndata: {\"id\":\""); }));
    return reader;
}

TEST_F(BridgeTest, EventsReachThePagesTheyAreFor) {
    std::atomic<bool> stop{false};
    auto listen = [this, &stop](const std::string& window, Stream& stream) {
        read_stream(client, bridge->origin() + "/__tarnis__/events?window=" + window + "&webview=" + window, key_cookie,
                    stop, stream);
    };
    Stream main_stream, desk_stream;
    std::thread main_page([&] { listen("main", main_stream); });
    std::thread desk_page([&] { listen("director-desk-6", desk_stream); });
    ASSERT_TRUE(eventually([&] { return main_stream.has(": open") && desk_stream.has(": open"); }));

    // One event to every page, one to the master desk alone.
    bridge->deliver("", "voice://tone-sent", R"({"projectId":"p1"})");
    bridge->deliver("director-desk-6", "desk6://open-scene", R"({"sceneId":"s1","sceneName":"夜"})");
    const std::string tone = "data: {\"event\":\"voice://tone-sent\",\"payload\":{\"projectId\":\"p1\"}}\n\n";
    const std::string scene =
        "data: {\"event\":\"desk6://open-scene\",\"payload\":{\"sceneId\":\"s1\",\"sceneName\":\"夜\"}}\n\n";
    EXPECT_TRUE(eventually([&] { return desk_stream.has(scene) && desk_stream.has(tone) && main_stream.has(tone); }))
        << desk_stream.text() << main_stream.text();
    stop = true;
    main_page.join();
    desk_page.join();
    EXPECT_FALSE(main_stream.has("open-scene")) << main_stream.text();
}

TEST_F(BridgeTest, StoppingEndsOpenEventStreams) {
    std::atomic<bool> done{false};
    std::atomic<bool> never{false};
    Stream stream;
    std::thread page([&] {
        read_stream(client, bridge->origin() + "/__tarnis__/events?window=main&webview=main", key_cookie, never,
                    stream);
        done = true;
    });
    // The stream is open, then the bridge stops: that ends it (the page's call would otherwise run on), with
    // a last message that tells the page the program has ended.
    EXPECT_TRUE(eventually([&] { return stream.has(": open"); })) << stream.text();
    auto started = std::chrono::steady_clock::now();
    bridge->stop();
    page.join();
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(stream.text().ends_with("event: closed\ndata: null\n\n")) << stream.text();
}

// A browser's pages share one stream: it names itself first, carries every event with the label it is
// for, and carries the replies of the calls posted with its id, which leave their request at once.
TEST_F(BridgeTest, OneStreamCarriesABrowsersEventsAndTheRepliesOfItsCalls) {
    std::atomic<bool> stop{false};
    Stream stream;
    std::thread browser = read_browser_stream(client, *bridge, key_cookie, stop, stream);
    const std::string id = named_id(stream);
    ASSERT_EQ(id.size(), 32u) << stream.text();

    bridge->deliver("director-desk-6", "desk6://open-scene", R"({"sceneId":"s1"})");
    EXPECT_TRUE(eventually([&] {
        return stream.has(
            R"(data: {"event":"desk6://open-scene","payload":{"sceneId":"s1"},"target":"director-desk-6"})");
    })) << stream.text();

    http::Headers carried{{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}, {"Tarnis-Reply-Stream", id}};
    auto call = [&](std::string body, std::string call_id) {
        http::Headers headers = carried;
        headers.add("Tarnis-Call", call_id);
        return post_invoke(body, headers);
    };
    // A long call is answered at once with 202; its reply follows on the stream when it comes.
    auto slow = call(R"({"cmd":"later"})", "7");
    EXPECT_EQ(slow.status, 202);
    EXPECT_EQ(call(R"({"cmd":"fails"})", "8").status, 202);
    EXPECT_TRUE(eventually([&] {
        return stream.has(
            "event: reply\ndata: {\"call\":\"8\",\"outcome\":\"reject\"}\ndata: \"Command fails not found\"\n\n");
    })) << stream.text();
    EXPECT_FALSE(stream.has("\"call\":\"7\""));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(held.size(), 1u);
        // A line break in a reply's text starts another data line, which the stream joins again.
        held[0](fw::InvokeReply{true, "{\"answer\":\r\n 42}"});
    }
    EXPECT_TRUE(eventually([&] {
        return stream.has(
            "event: reply\ndata: {\"call\":\"7\",\"outcome\":\"resolve\"}\ndata: {\"answer\":\ndata:  42}\n\n");
    })) << stream.text();

    // A stream that is not open carries nothing, and a call posted for a stream needs its id.
    struct Case {
        const char* name;
        http::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"an unknown stream", {{"Tarnis-Reply-Stream", std::string(32, 'a')}, {"Tarnis-Call", "1"}}, 409},
        {"no call id", {{"Tarnis-Reply-Stream", id}}, 400},
        {"a call id that is not a word", {{"Tarnis-Reply-Stream", id}, {"Tarnis-Call", "1 2"}}, 400},
        {"a call id and no stream", {{"Tarnis-Call", "1"}}, 400},
    };
    const size_t before = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Headers headers{{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}};
        for (const auto& field : c.headers.fields())
            headers.add(field.name, field.value);
        EXPECT_EQ(post_invoke(R"({"cmd":"x"})", headers).status, c.status);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen.size(), before);
    }

    // A stream waiting for as many replies as it may takes no more calls until one is answered.
    for (size_t i = 0; i < fw::browser::EventHubLimits{}.calls_per_stream; ++i)
        ASSERT_EQ(call(R"({"cmd":"later"})", "w" + std::to_string(i)).status, 202);
    EXPECT_EQ(call(R"({"cmd":"later"})", "over").status, 503);
    {
        std::lock_guard lock(mutex);
        held.back()(fw::InvokeReply{true, "1"});
    }
    EXPECT_EQ(call(R"({"cmd":"x"})", "again").status, 202);
    stop = true;
    browser.join();
}

TEST_F(BridgeTest, TheChannelWorkerIsServedAndPagesCarryTheChannel) {
    auto worker = get("/__tarnis__/channel-worker.js");
    EXPECT_EQ(worker.status, 200);
    EXPECT_EQ(worker.headers.get("Content-Type").value_or(""), "text/javascript; charset=utf-8");
    EXPECT_NE(worker.text().find("/__tarnis__/events?scope=browser"), std::string::npos);
    EXPECT_NE(get("/__tarnis__/page-api.js").text().find("new SharedWorker('/__tarnis__/channel-worker.js'"),
              std::string::npos);
    EXPECT_EQ(get("/__tarnis__/channel-worker.js", {{"Cookie", "x=1"}}).status, 403);
}

// The bridge as the program runs it under load: its calls run on a few command threads, and its event
// streams have small bounds, below that number of threads.
// The program's windows as the bridge follows them: a window whose pages went away is closed after the
// grace, a page is told when its window closes, and a closed window's page takes no further calls.
class BridgeWindowsTest : public BridgeTest {
  protected:
    void configure(BridgeOptions& options) override {
        options.presence_grace = std::chrono::milliseconds(300);
        options.windows =
            fw::browser::BridgeWindows{[this](std::string_view label) {
                                           std::lock_guard lock(mutex);
                                           return std::find(open.begin(), open.end(), label) != open.end();
                                       },
                                       [] { return std::vector<std::string>{"总导演台"}; },
                                       {[this](const std::string& label) {
                                            std::lock_guard lock(mutex);
                                            closed.push_back(label);
                                        },
                                        [this] {
                                            std::lock_guard lock(mutex);
                                            closed.push_back("*");
                                        }}};
    }

    std::vector<std::string> closed_now() {
        std::lock_guard lock(mutex);
        return closed;
    }

    int report(const std::string& stream, const std::string& body) {
        return send(http::Request::post(bridge->origin() + "/__tarnis__/presence", body, "application/json"),
                    {{"Tarnis-Reply-Stream", stream}})
            .status;
    }

    // No window closes once the test's parts go.
    void TearDown() override { bridge->stop(); }

    std::vector<std::string> open{"main", "director-desk-6"};
    std::vector<std::string> closed;
};

TEST_F(BridgeWindowsTest, AWindowWhosePagesWentAwayClosesAfterTheGraceAndTheLastTakesEveryWindow) {
    std::atomic<bool> stop{false};
    Stream stream;
    std::thread browser = read_browser_stream(client, *bridge, key_cookie, stop, stream);
    const std::string id = named_id(stream);

    // The desk's tab is closed; a reload of the main page comes back within the grace.
    EXPECT_EQ(report(id, R"({"windows":["main","director-desk-6"]})"), 204);
    EXPECT_EQ(report(id, R"({"windows":["main"]})"), 204);
    EXPECT_EQ(report(id, R"({"windows":[]})"), 204);
    EXPECT_EQ(report(id, R"({"windows":["main"]})"), 204);
    ASSERT_TRUE(eventually([&] { return !closed_now().empty(); }));
    EXPECT_EQ(closed_now(), std::vector<std::string>{"director-desk-6"});

    // Reports the bridge cannot take.
    EXPECT_EQ(report(std::string(32, 'a'), R"({"windows":["main"]})"), 409);
    EXPECT_EQ(report(id, R"({"windows":["<main>"]})"), 400);
    EXPECT_EQ(report(id, R"({"windows":"main"})"), 400);

    // The browser goes: its stream ends, and with it the main window and every other.
    stop = true;
    browser.join();
    ASSERT_TRUE(eventually([&] { return closed_now().size() == 3; })) << closed_now().size();
    EXPECT_EQ(closed_now(), (std::vector<std::string>{"director-desk-6", "main", "*"}));
}

TEST_F(BridgeWindowsTest, APageIsToldWhenItsWindowClosesAndTakesNoFurtherCalls) {
    std::atomic<bool> stop{false};
    Stream page, browser;
    std::thread page_reader([&] {
        read_stream(client, bridge->origin() + "/__tarnis__/events?window=main&webview=main", key_cookie, stop, page);
    });
    std::thread browser_reader = read_browser_stream(client, *bridge, key_cookie, stop, browser);
    ASSERT_TRUE(eventually([&] { return page.has(": open"); }));
    {
        std::lock_guard lock(mutex);
        open = {"director-desk-6"};
    }
    bridge->window_changed("main", false);
    EXPECT_TRUE(eventually([&] {
        return page.has(R"(data: {"event":"tarnis://window-closed","payload":{"open":["总导演台"]}})");
    })) << page.text();

    auto call = post_invoke(R"({"cmd":"x"})", {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}});
    EXPECT_EQ(call.status, 410);
    EXPECT_EQ(call.text(), "the window `main` of this page was closed: it takes no further calls");
    EXPECT_EQ(post_invoke(R"({"cmd":"y"})", {{"Tarnis-Window", "director-desk-6"}, {"Tarnis-Webview", "x"}}).status,
              200);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].cmd, "y");
    }

    // A page that comes back after its window closed (a reload past the grace) is told at once.
    EXPECT_EQ(report(named_id(browser), R"({"windows":["main"]})"), 204);
    EXPECT_TRUE(eventually([&] {
        return browser.has(
            R"(data: {"event":"tarnis://window-closed","payload":{"open":["总导演台"]},"target":"main"})");
    })) << browser.text();
    stop = true;
    page_reader.join();
    browser_reader.join();
}

class BridgeUnderLoadTest : public BridgeTest {
  protected:
    static constexpr fw::browser::EventHubLimits kLimits{.streams = 4,
                                                         .calls_per_stream = 64,
                                                         .calls_reserved_per_stream = 2,
                                                         .calls_shared = 8,
                                                         .bytes_per_stream = 4u << 20,
                                                         .bytes_in_all = 8u << 20};
    static constexpr std::size_t kCommandThreads = 20;
    static_assert(kLimits.calls_in_all() < kCommandThreads);

    void configure(BridgeOptions& options) override {
        options.event_limits = kLimits;
        // "later" runs until the test lets it go, "big" answers with a megabyte, "big:N" with N bytes,
        // "room:N" takes room for N bytes first and makes its reply for a while, anything else at once.
        options.invoke = [this](const std::string&, const std::string&, std::string cmd, fw::Payload,
                                std::function<void(fw::InvokeReply)> done, fw::ReplyRoom room) {
            ++running;
            commands.spawn([this, cmd = std::move(cmd), done = std::move(done), room = std::move(room)] {
                if (cmd == "later") {
                    std::unique_lock lock(mutex);
                    released_cv.wait(lock, [this] { return released; });
                }
                std::size_t size = cmd == "big" ? 1 << 20 : 1;
                if (auto colon = cmd.find(':'); colon != std::string::npos)
                    size = std::stoul(cmd.substr(colon + 1));
                if (cmd.starts_with("room:")) {
                    if (auto taken = room(size); !taken) {
                        done(fw::InvokeReply{false, fw::Json(taken.error()).dump()});
                        --running;
                        return;
                    }
                    int now = ++making;
                    for (int most = most_making; now > most && !most_making.compare_exchange_weak(most, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    --making;
                }
                done(fw::InvokeReply{true, size > 1 ? "\"" + std::string(size - 2, 'b') + "\"" : "1"});
                --running;
            });
        };
    }

    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
        // The commands end before the test's parts go.
        for (int i = 0; i < 3000 && running > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // An event stream of its own, read on a thread until the test ends; its id once it has named itself.
    struct OpenStream {
        Stream stream;
        std::thread reader;
        std::string id;
    };
    OpenStream& open_stream() {
        auto& open = streams.emplace_back(std::make_unique<OpenStream>());
        open->reader = std::thread([this, &open = *open] {
            read_stream(client, bridge->origin() + "/__tarnis__/events?scope=browser", key_cookie, stop, open.stream);
        });
        EXPECT_TRUE(eventually([&] { return open->stream.has("event: stream\ndata: {\"id\":\""); }));
        open->id = named_id(open->stream);
        return *open;
    }

    int post(const std::string& stream_id, const std::string& cmd, const std::string& call) {
        return post_invoke(R"({"cmd":")" + cmd + R"("})", {{"Tarnis-Window", "main"},
                                                           {"Tarnis-Webview", "main"},
                                                           {"Tarnis-Reply-Stream", stream_id},
                                                           {"Tarnis-Call", call}})
            .status;
    }

    ~BridgeUnderLoadTest() override {
        stop = true;
        for (auto& open : streams)
            open->reader.join();
    }

    fw::ElasticPool commands{{.name = "test-commands", .core_threads = 0, .max_threads = kCommandThreads}};
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> running{0};
    std::atomic<int> making{0};
    std::atomic<int> most_making{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<OpenStream>> streams;
};

TEST_F(BridgeUnderLoadTest, ASecondClientIsAnsweredWhileTheFirstFloodsItsStreamsWithSlowCalls) {
    // The first client posts slow calls on three streams until the bridge refuses every further one.
    std::vector<OpenStream*> flooding;
    for (int i = 0; i < 3; ++i)
        flooding.push_back(&open_stream());
    std::size_t taken = 0;
    for (int round = 0; round < static_cast<int>(kLimits.calls_per_stream); ++round) {
        std::size_t before = taken;
        for (auto* open : flooding) {
            int status = post(open->id, "later", "f" + std::to_string(round));
            ASSERT_TRUE(status == 202 || status == 503) << status;
            taken += status == 202 ? 1 : 0;
        }
        if (taken == before)
            break;
    }
    EXPECT_LE(taken, kLimits.calls_in_all() - kLimits.calls_reserved_per_stream);

    // The second client's call is taken and answered on its own stream meanwhile.
    auto& second = open_stream();
    EXPECT_EQ(post(second.id, "quick", "s1"), 202);
    bool answered = false;
    for (int i = 0; i < 3000 && !answered; ++i) {
        answered = second.stream.has("\"call\":\"s1\",\"outcome\":\"resolve\"");
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(answered) << "the second client's call had no reply";
}

TEST_F(BridgeUnderLoadTest, AStreamThatStopsReadingIsEndedAndItsCallsRefused) {
    // A page that opens its stream, reads its name and then reads no more, with a small receive buffer.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int small = 4096;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval wait{.tv_sec = 60, .tv_usec = 0};  // its first reads give up after a minute (a bound on a hang)
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(bridge->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string host = bridge->origin().substr(std::string_view("http://").size());
    const std::string request =
        "GET /__tarnis__/events?scope=browser HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + key_cookie + "\r\n\r\n";
    ASSERT_EQ(::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string head;
    char buffer[512];
    while (head.find("\"}\n\n") == std::string::npos) {
        ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0) << head;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const size_t at = head.find("{\"id\":\"") + 7;
    const std::string id = head.substr(at, head.find('"', at) - at);

    // Its replies pile up until the bridge ends the stream; calls for it are refused from then on. The
    // stream's bound is 4 MiB, so far fewer calls than these get there, whatever the sockets hold; a call
    // refused while the others wait for their turn is posted again.
    int status = 202;
    int calls = 0;
    for (; calls < 1000 && status != 409; ++calls) {
        status = post(id, "big", std::to_string(calls));
        ASSERT_TRUE(status == 202 || status == 503 || status == 409) << status;
        if (status == 503)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 409) << "after " << calls << " calls";

    // Other pages are served meanwhile.
    auto& other = open_stream();
    EXPECT_EQ(post(other.id, "quick", "o1"), 202);
    EXPECT_TRUE(eventually([&] { return other.stream.has("\"call\":\"o1\""); }));
}

TEST_F(BridgeUnderLoadTest, LargeRepliesWaitForRoomAndNoneLargerThanAStreamsBoundIsSent) {
    auto& page = open_stream();
    // Eight calls of 1.5 MiB replies on one stream whose bound is 4 MiB: no more than two are made at once,
    // the others wait their turn, and every one is answered.
    const std::string large = "room:" + std::to_string(3u << 19);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(post(page.id, large, "r" + std::to_string(i)), 202);
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < 8; ++i) {
            if (!page.stream.has("\"call\":\"r" + std::to_string(i) + "\",\"outcome\":\"resolve\""))
                return false;
        }
        return true;
    }));
    EXPECT_LE(most_making, 2);

    // A reply larger than the bound is refused as such: by its room before it is made, or when it comes.
    const std::string too_large = std::to_string((4u << 20) + 1);
    EXPECT_EQ(post(page.id, "room:" + too_large, "t1"), 202);
    EXPECT_EQ(post(page.id, "big:" + too_large, "t2"), 202);
    for (std::string_view call : {"t1", "t2"}) {
        EXPECT_TRUE(eventually([&] {
            return page.stream.has("\"call\":\"" + std::string(call) +
                                   "\",\"outcome\":\"reject\"}\ndata: \"a reply of " +
                                   std::to_string((4u << 20) + 1 + (call == "t1" ? 128 : 0)) +
                                   " bytes is larger than the browser bridge's bound of 4194304 bytes for one reply\"");
        })) << call;
    }
    // So is one answered on its own request.
    auto own =
        post_invoke(R"({"cmd":"big:)" + too_large + R"("})", {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}});
    EXPECT_EQ(own.headers.get("Tarnis-Outcome").value_or(""), "reject");
    EXPECT_NE(own.text().find("is larger than the browser bridge's bound"), std::string::npos) << own.text();
}

// A connection to the bridge that the test keeps, on which it asks again later.
class KeptConnection {
  public:
    explicit KeptConnection(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A bound on a hang: a reply that never comes fails the read.
        timeval limit{20, 0};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // Sends the request and reads its whole reply; the reply's status, or 0 when the connection is gone.
    int ask(const std::string& request) {
        if (!connected_ ||
            ::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return 0;
        std::string text;
        size_t head_end = std::string::npos;
        std::size_t length = 0;
        char buffer[4096];
        while (head_end == std::string::npos || text.size() < head_end + 4 + length) {
            ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
            if (got <= 0)
                return 0;
            text.append(buffer, static_cast<std::size_t>(got));
            if (head_end == std::string::npos && (head_end = text.find("\r\n\r\n")) != std::string::npos) {
                size_t field = text.find("Content-Length: ");
                length = field < head_end ? std::stoul(text.substr(field + 16)) : 0;
            }
        }
        return text.starts_with("HTTP/1.1 ") ? std::stoi(text.substr(9, 3)) : 0;
    }

  private:
    UniqueFd socket_;
    bool connected_ = false;
};

// Local clients without the key, one connection from each of many loopback addresses (any local user's process
// can open them), within the bridge's room and beyond it: the page's kept connection and event stream stay open,
// and its calls on new connections are answered.
class BridgeCrowds : public BridgeTest, public testing::WithParamInterface<int> {};

TEST_P(BridgeCrowds, ThePagesConnectionsStayAndItsCallsAreAnswered) {
    const int clients = GetParam();
    const std::string host = bridge->origin().substr(std::string_view("http://").size());
    const std::string keyed_get = "GET /app.js HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + key_cookie + "\r\n\r\n";
    KeptConnection kept(bridge->port());
    ASSERT_EQ(kept.ask(keyed_get), 200);
    std::atomic<bool> stop{false};
    std::atomic<bool> stream_ended{false};
    Stream stream;
    std::thread page([&] {
        read_stream(client, bridge->origin() + "/__tarnis__/events?scope=browser", key_cookie, stop, stream);
        stream_ended = true;
    });
    ASSERT_TRUE(eventually([&] { return stream.has(": open"); }));

    {
        test_support::LanCrowd crowd(test_support::LanCrowd::Kind::SilentTcp,
                                     test_support::loopback_addresses(clients, clients), bridge->port());
        // Within the room the whole crowd stands; beyond it, it keeps coming back as it is evicted.
        const bool overruns = clients > 384;  // the bridge's room
        EXPECT_TRUE(eventually([&] { return overruns ? crowd.opened() >= 2 * clients : crowd.holding() >= clients; }))
            << crowd.opened() << " connections opened, " << crowd.holding() << " held";

        // The page calls on a new connection each time, as a browser may.
        const int calls = 20;
        int answered = 0;
        for (int i = 0; i < calls; ++i) {
            http::Client fresh;
            auto request =
                http::Request::post(bridge->origin() + "/__tarnis__/invoke", R"({"cmd":"x"})", "application/json");
            request.headers = {{"Tarnis-Window", "main"}, {"Tarnis-Webview", "main"}, {"Cookie", key_cookie}};
            request.timeouts.total = std::chrono::seconds(20);
            auto reply = fresh.send(request);
            answered += reply && reply->status == 200 ? 1 : 0;
        }
        EXPECT_EQ(answered, calls);
        EXPECT_EQ(kept.ask(keyed_get), 200) << "the kept connection was ended";
        bridge->deliver("", "crowd://over", "1");
        EXPECT_TRUE(eventually([&] { return stream.has("crowd://over") || stream_ended; }));
        EXPECT_FALSE(stream_ended) << "the event stream was ended";
    }
    stop = true;
    page.join();
}

INSTANTIATE_TEST_SUITE_P(SilentConnectionsFromManyAddresses, BridgeCrowds, testing::Values(200, 500),
                         [](const testing::TestParamInfo<int>& info) {
                             return "From" + std::to_string(info.param) + "Addresses";
                         });

TEST(FolderFiles, ServesRegularFilesBelowTheFolderOnly) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "front/assets");
    test_support::write_file(dir / "front/assets/a.js", "a");
    test_support::write_file(dir / "secret.txt", "secret");
    fw::browser::FolderFiles files(dir / "front");
    EXPECT_EQ(files.get("/assets/a.js").value_or(""), "a");
    EXPECT_FALSE(files.get("/../secret.txt"));
    EXPECT_FALSE(files.get("/assets/../../secret.txt"));
    EXPECT_FALSE(files.get("/assets"));  // a folder is not a file
    EXPECT_FALSE(files.get("/missing.js"));
}

}  // namespace
