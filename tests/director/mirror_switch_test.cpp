// The IndexTTS switch of a ComfyUI mirror against a loopback mirror: the address, the request, the
// message taken from the reply and the failure texts.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "voice_service/mirror_switch.h"

namespace {

using namespace std::chrono_literals;
using test_support::LoopbackServer;
using test_support::Reply;
using voice_service::comfy_mirror_indextts_power;

// Calls the mirror switch against a server inside the test and compares the whole outcome, success
// or failure, as one string. The address table checks normalization alone; the other tests let the
// switch normalize the address, post to the start or stop path below it and turn the reply into a
// message. The start path is shared by the tests that set up a reply, and setting it again on the
// same server replaces the earlier reply.
constexpr const char* kStartPath = "/newapi/api/v1/services/indextts/start";

// The prefix keeps a success and a failure with the same text apart, so one table column can
// expect either.
std::string outcome(const Result<std::string>& result) {
    return result ? "ok: " + *result : "error: " + result.error();
}

TEST(MirrorAddress, Table) {
    struct Case {
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9000/", "ok: http://127.0.0.1:9000/newapi"},
        {"  http://127.0.0.1:9000/newapi///  ", "ok: http://127.0.0.1:9000/newapi"},
        {"https://m.example/x", "ok: https://m.example/x/newapi"},
        {"httpx://h", "ok: httpx://h/newapi"},
        {"   ", "error: 先填镜像地址并「测试连接」"},
        {"///", "error: 先填镜像地址并「测试连接」"},
        {"", "error: 先填镜像地址并「测试连接」"},
        {"ftp://h", "error: 镜像地址要以 http(s):// 开头"},
        {"HTTP://h", "error: 镜像地址要以 http(s):// 开头"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome(voice_service::normalize_mirror_base_url(c.input)), c.expected);
    }
}

TEST(MirrorSwitch, SendsTheSwitchAndLogsTheMessage) {
    LoopbackServer mirror;
    mirror.on("POST", kStartPath, Reply::json(200, {{"code", 0}, {"msg", "已启动"}}));
    mirror.on("POST", "/newapi/api/v1/services/indextts/stop", Reply::text(200, R"({"msg":"stopped"})"));
    test_support::LogCapture logs;
    // A base address with a trailing slash and one that already ends in "/newapi" must both reach
    // the same API root, or the mirror has no reply for the path.
    EXPECT_EQ(outcome(comfy_mirror_indextts_power(mirror.base_url() + "/", true)), "ok: 已启动");
    EXPECT_EQ(outcome(comfy_mirror_indextts_power(mirror.url("/newapi"), false)), "ok: stopped");
    auto sent = mirror.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].path, "/newapi/api/v1/services/indextts/stop");
    EXPECT_EQ(logs.count("mirror indextts start: 已启动"), 1);
    EXPECT_EQ(logs.count("mirror indextts stop: stopped"), 1);
}

TEST(MirrorSwitch, MessageTable) {
    // Each character takes 3 bytes in UTF-8, so the limit of 160 characters keeps 480 of the 600
    // bytes. A limit of 160 bytes would cut inside the 54th character.
    std::string long_cjk;
    for (int i = 0; i < 200; ++i)
        long_cjk += "镜";
    std::string first_160;
    for (int i = 0; i < 160; ++i)
        first_160 += "镜";
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // The rows pin a plain text search, not JSON parsing: the message runs from the first "msg":"
    // to the next quote or the end of the body, with escapes left as sent. A space after the colon
    // defeats the search, and then the body itself becomes the message.
    const Case cases[] = {
        {"first of two keys", R"({"msg":"one","data":{"msg":"two"}})", "ok: one"},
        {"no closing quote", R"({"msg":"open end)", "ok: open end"},
        {"escapes kept", R"({"msg":"a\nb"})", R"(ok: a\nb)"},
        {"space after the colon", R"({"msg": "spaced"})", R"(ok: {"msg": "spaced"})"},
        {"fallback on characters", long_cjk, "ok: " + first_160},
        {"empty body", "", "ok: "},
    };
    LoopbackServer mirror;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirror.on("POST", kStartPath, Reply::text(200, c.body, "application/json"));
        EXPECT_EQ(outcome(comfy_mirror_indextts_power(mirror.base_url(), true)), c.expected);
    }
}

TEST(MirrorSwitch, Failures) {
    LoopbackServer mirror;
    std::string body(300, 'x');
    mirror.on("POST", kStartPath, Reply::text(404, body));
    EXPECT_EQ(outcome(comfy_mirror_indextts_power(mirror.base_url(), true)),
              "error: 镜像服务返回 HTTP 404 Not Found: " + body.substr(0, 160));
    // 599 has no standard reason phrase, so the text falls back to a placeholder; the empty body
    // leaves nothing after the last colon.
    mirror.on("POST", kStartPath, Reply::empty(599));
    EXPECT_EQ(outcome(comfy_mirror_indextts_power(mirror.base_url(), true)),
              "error: 镜像服务返回 HTTP 599 <unknown status code>: ");

    // The gate is not opened in this test, so only the 300 ms limit passed below can end the call.
    test_support::Gate never;
    mirror.on("POST", kStartPath, Reply::text(200, R"({"msg":"late"})").held(never));
    const std::string url = mirror.url(kStartPath);
    auto held = comfy_mirror_indextts_power(mirror.base_url(), true, 300ms);
    ASSERT_FALSE(held);
    // Only the start is compared, since the rest is the HTTP client's own wording.
    EXPECT_TRUE(held.error().starts_with("连不上镜像统一 API（" + url + "）：")) << held.error();

    // Passes the address check, then the client refuses the scheme.
    auto scheme = comfy_mirror_indextts_power("httpx://h", true);
    ASSERT_FALSE(scheme);
    EXPECT_TRUE(scheme.error().starts_with("连不上镜像统一 API（httpx://h/newapi/api/v1/services/indextts/start）："))
        << scheme.error();
}

}  // namespace
