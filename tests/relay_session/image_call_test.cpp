// The relay's image call against the fake relay: which reply member names the image, and the action the
// payload carries. The fake's control routes step held image replies one at a time, and break the road to
// the relay (a dropped connection, a gateway's HTML page), as the end-to-end runs do from another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "core/http_client.h"
#include "relay/image_call.h"
#include "relay_fixture.h"
#include "support/log_capture.h"

using namespace relay;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

class ImageCallTest : public relay_test::RelayTest {
  protected:
    void SetUp() override { login(); }
};

class ControlledImageCallTest : public relay_test::RelayTest {
  protected:
    ControlledImageCallTest() : RelayTest(fakes::FakeRelayOptions{.control_routes = true}) {}
    void SetUp() override { login(); }

    // A control route's reply: its status and the number of replies still held.
    std::pair<int, int> control(std::string method, const std::string& path_and_query) {
        http::Request request;
        request.method = std::move(method);
        request.url = fake.base_url() + path_and_query;
        auto response = http::Client().send(request);
        EXPECT_TRUE(response) << path_and_query;
        if (!response)
            return {0, -1};
        auto body = Json::parse(response->text(), nullptr, false);
        return {response->status, body.is_object() ? body.value("held", -1) : -1};
    }

    void wait_for_held(int count) {
        const std::string held = "/fake-control/held?path=" + std::string(fakes::kGenerateImagePath);
        for (int tries = 0; control("GET", held).second != count; ++tries) {
            ASSERT_LT(tries, 3000) << "never " << count << " held";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

}  // namespace

TEST_F(ImageCallTest, PicksTheFirstTextAmongUrlImageUrlAndData) {
    struct Case {
        const char* name;
        Json reply;
        Result<std::string> expected;
    };
    const Case cases[] = {
        {"url first", {{"url", "u"}, {"image_url", "i"}, {"data", "d"}}, "u"},
        {"url null", {{"url", nullptr}, {"image_url", "i"}}, "i"},
        {"url a number", {{"url", 3}, {"data", "data:image/png;base64,AA=="}}, "data:image/png;base64,AA=="},
        {"empty url counts", {{"url", ""}, {"image_url", "i"}}, ""},
        {"none",
         {{"z", Json::array({1})}, {"b", true}},
         std::unexpected(std::string(R"(missing image url in response: {"b":true,"z":[1]})"))},
        {"not an object", Json::array({"u"}), std::unexpected(std::string(R"(missing image url in response: ["u"])"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on_call(std::string(fakes::kGenerateImagePath),
                     [&](const fakes::RelayCall&) { return Reply::json(200, c.reply); });
        EXPECT_EQ(relay_generate_image(context(), Json{{"prompt", "p"}}), c.expected);
    }
}

TEST_F(ImageCallTest, ActionIsAlwaysGenerateImage) {
    ASSERT_TRUE(relay_generate_image(context(), Json{{"action", "other"}, {"model", "m"}}));
    ASSERT_TRUE(relay_generate_image(context(), Json()));
    auto calls = fake.calls_to(fakes::kGenerateImagePath);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].inner["action"], "generate_image");
    EXPECT_EQ(calls[0].inner["model"], "m");
    EXPECT_EQ(calls[1].inner["action"], "generate_image");
    EXPECT_EQ(calls[1].inner.size(), 8u);  // the action and the channel's seven members

    fake.server().enqueue("POST", std::string(fakes::kGenerateImagePath),
                          Reply::json(402, Json{{"error", "余额不足"}}));
    EXPECT_EQ(relay_generate_image(context(), Json::object()).error(), "[402] 余额不足");
    fake.server().enqueue("POST", std::string(fakes::kGenerateImagePath), Reply::truncated(200, R"({"url":)", 40));
    EXPECT_TRUE(relay_generate_image(context(), Json::object()).error().starts_with("parse generate_image response: "));
}

TEST_F(ControlledImageCallTest, ControlRoutesReleaseHeldRepliesOneAtATime) {
    const std::string path(fakes::kGenerateImagePath);
    EXPECT_EQ(control("POST", "/fake-control/hold?path=" + path), std::make_pair(200, 0));
    auto ctx = context();
    auto first = std::async(std::launch::async, [&] { return relay_generate_image(ctx, Json{{"prompt", "1"}}); });
    wait_for_held(1);
    auto second = std::async(std::launch::async, [&] { return relay_generate_image(ctx, Json{{"prompt", "2"}}); });
    wait_for_held(2);
    // The request is handled at once; only its reply waits.
    EXPECT_EQ(fake.calls_to(path).size(), 2u);

    EXPECT_EQ(control("POST", "/fake-control/release?path=" + path + "&count=1"), std::make_pair(200, 1));
    EXPECT_TRUE(first.get());
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Without a count every held reply goes, and the route answers at once again.
    EXPECT_EQ(control("POST", "/fake-control/release?path=" + path), std::make_pair(200, 0));
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(relay_generate_image(ctx, Json{{"prompt", "3"}}));

    EXPECT_EQ(control("POST", "/fake-control/hold").first, 400);
    EXPECT_EQ(control("POST", "/fake-control/release?path=" + path + "&count=x").first, 400);
}

// The texts of a broken road stay the relay client's own (the pages word them); what came back, the gateway's
// page or the HTTP client's reason, is in the log.
TEST_F(ControlledImageCallTest, BrokenRoadsKeepTheirTextsAndLogWhatCame) {
    const std::string path(fakes::kGenerateImagePath);
    struct Case {
        const char* how;
        std::string expected;
        std::string logged;
    };
    const Case cases[] = {
        {"hang-up", "generate_image request: Empty reply from server",
         "Empty reply from server (transfer, reply status 0)"},
        {"gateway-page", "[502] " + std::string(fakes::kGatewayPage),
         R"(answered 502: "<html>\r\n<head><title>502 Bad Gateway</title></head>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        test_support::LogCapture log;
        EXPECT_EQ(control("POST", "/fake-control/fail?path=" + path + "&how=" + c.how).first, 200);
        EXPECT_EQ(relay_generate_image(context(), Json{{"prompt", "p"}}), std::unexpected(c.expected));
        auto warnings = log.messages(logging::Level::Warn);
        EXPECT_TRUE(std::ranges::any_of(warnings, [&](const std::string& m) { return m.contains(c.logged); }))
            << testing::PrintToString(warnings);
    }
    // A failing route takes no call; mended, it answers again.
    EXPECT_TRUE(fake.calls_to(path).empty());
    EXPECT_EQ(control("POST", "/fake-control/mend?path=" + path).first, 200);
    EXPECT_TRUE(relay_generate_image(context(), Json{{"prompt", "p"}}));
    EXPECT_EQ(control("POST", "/fake-control/fail?path=" + path + "&how=slowly").first, 400);
}
