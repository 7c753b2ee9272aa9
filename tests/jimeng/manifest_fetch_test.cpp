// The listing over the signed relay channel against the fake relay, reply by reply.
#include <gtest/gtest.h>

#include "component_fixture.h"
#include "jimeng/manifest_fetch.h"
#include "relay/session.h"

using Json = nlohmann::json;
using test_support::Reply;

namespace {

// The tests here all reach the listing through fetch(), which hands over the handle of the base
// fixture's app. A test therefore only arranges the session and the reply before calling it.
class ManifestFetchTest : public jimeng_test::ComponentTest {
  protected:
    auto fetch() { return jimeng::fetch_jimeng_cli_manifest(app->handle()); }
};

TEST_F(ManifestFetchTest, WithoutRelayLoginNothingIsSent) {
    auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (jimeng::JimengError{jimeng::NeedsLogin{"未登录塔思账号（组件分发走 relay 会话）"}}));
    // A count of zero shows that the login check comes before any traffic, not merely that a reply
    // was ignored.
    EXPECT_EQ(fake.server().request_count(), 0u);
}

TEST_F(ManifestFetchTest, WithoutTransportKeyTheContextIsUnavailable) {
    login();
    // Cleared after login(), so the session is there and the missing key alone stops the fetch.
    // That is why the error is "other" with -1 and not NeedsLogin.
    relay::set_transport_key(std::nullopt);
    auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), jimeng::jimeng_other_error(-1, "relay 上下文不可用: aes key not negotiated"));
}

TEST_F(ManifestFetchTest, ReplyTable) {
    login();
    const Json release = fakes::jimeng_release("abc", "1.2.3");
    const jimeng::LatestComponent component{
        .version = "1.2.3", .sha256 = release["sha256"], .size = 3, .url = "/dl/dreamina-canvas"};
    struct Case {
        const char* name;
        Reply reply;
        // An empty kind marks a row that succeeds. In such a row nullopt means that the listing
        // offers no component, as for {"ok":true}; in a failing row this field is not looked at.
        std::optional<jimeng::LatestComponent> release;  // when the fetch succeeds
        std::string kind;                                // when it fails
        int code = 0;
        std::string message_start;
    };
    // The bytes D6 D0 in the last row are 中 in GBK and are not valid UTF-8, so the expected
    // message appears only if the body is decoded by the charset in its content type. A failure
    // told inside a 200 has code -1, while a 500 keeps its HTTP status as the code.
    const Case cases[] = {
        {"wrapped release", Reply::json(200, {{"ok", true}, {"data", release}}), component},
        {"ok without data", Reply::json(200, {{"ok", true}}), std::nullopt},
        {"ok with null data", Reply::json(200, {{"ok", true}, {"data", nullptr}}), std::nullopt},
        {"bare release", Reply::json(200, release), component},
        {"empty 200", Reply::text(200, ""), std::nullopt, "other", -1, "组件清单响应不是 JSON: "},
        {"500", Reply::json(500, {{"error", "boom"}}), std::nullopt, "other", 500, "组件清单 HTTP 500"},
        {"401", Reply::json(401, {{"error", "no session"}}), std::nullopt, "needsLogin", 0, ""},
        {"GBK body decoded by its charset",
         Reply::text(200, "{\"ok\":false,\"error\":\"\xd6\xd0\"}", "application/json; charset=gbk"), std::nullopt,
         "other", -1, "中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on_call(fakes::kJimengListingPath, [reply = c.reply](const fakes::RelayCall&) { return reply; });
        auto result = fetch();
        if (c.kind.empty()) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(*result, c.release);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_TRUE(result.error().message().starts_with(c.message_start)) << result.error().message();
        // Only an OtherError carries a code, so the 0 in the 401 row is never compared.
        if (auto* other = std::get_if<jimeng::OtherError>(&result.error().detail)) {
            EXPECT_EQ(other->code, c.code);
        }
    }
    // Every call was signed with the empty payload: only the channel's own members.
    for (const auto& call : fake.calls_to(fakes::kJimengListingPath)) {
        EXPECT_TRUE(call.signed_call);
        EXPECT_FALSE(call.inner.contains("version"));
    }
}

TEST_F(ManifestFetchTest, ATransportFailureNamesThePath) {
    login();
    // A hang-up gives no HTTP status at all, so the error is of kind "network" rather than "other"
    // with a code.
    fake.server().on("POST", fakes::kJimengListingPath, Reply::hang_up());
    auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), "network") << result.error().message();
    EXPECT_TRUE(result.error().message().starts_with("组件清单请求失败: /api/relay/jimeng/cli/latest request: "))
        << result.error().message();
}

}  // namespace
