// The relay's image call against the fake relay: which reply member names the image, and the action the
// payload carries.
#include <gtest/gtest.h>

#include "relay/image_call.h"
#include "relay_fixture.h"

using namespace relay;
using Json = nlohmann::json;
using test_support::Reply;

namespace {

class ImageCallTest : public relay_test::RelayTest {
  protected:
    void SetUp() override { login(); }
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
