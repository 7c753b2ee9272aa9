// login, logout and get_session_info through the real command road, against the fake relay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "fakes/relay/client_state.h"
#include "fakes/relay/fake_relay.h"
#include "relay/session.h"
#include "relay_fixture.h"
#include "support/headless_app.h"

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLogoutPath = "/api/relay/auth/logout";

class RelayCommandsTest : public ::testing::Test {
  protected:
    RelayCommandsTest() {
        fakes::reset_relay_client_state();
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        auto options = test_support::HeadlessApp::default_options();
        options.relay_url = fake.base_url();
        app = std::make_unique<test_support::HeadlessApp>(options);
    }
    ~RelayCommandsTest() override {
        app.reset();
        fakes::reset_relay_client_state();
    }

    fw::InvokeReply login(const std::string& password = "demo") {
        return app->invoke("login", Json{{"username", "demo"}, {"password", password}});
    }
    Json session_info() {
        auto reply = app->invoke("get_session_info");
        EXPECT_TRUE(reply.ok);
        return Json::parse(reply.json);
    }

    test_support::TempDir folder;
    fakes::FakeRelay fake;
    std::unique_ptr<test_support::HeadlessApp> app;
};

}  // namespace

TEST_F(RelayCommandsTest, LoginSessionInfoAndLogout) {
    EXPECT_EQ(session_info(), nullptr);
    auto reply = login();
    ASSERT_TRUE(reply.ok) << reply.json;
    auto session = relay::current_relay_session();
    ASSERT_TRUE(session);
    const std::string expected =
        R"({"user_id":"u-demo","session_id":")" + session->session_id + R"(","expires_at":"2099-12-31T23:59:59Z"})";
    EXPECT_EQ(reply.json, expected);
    EXPECT_EQ(app->invoke("get_session_info").json, expected);

    const auto key = relay::current_transport_key();
    auto out = app->invoke("logout");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
    // The relay verified the signed logout, which carried only the channel's own members.
    auto calls = fake.calls_to(kLogoutPath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].session_id, session->session_id);
    EXPECT_EQ(calls[0].inner.size(), 7u);
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
    EXPECT_EQ(session_info(), nullptr);
    EXPECT_EQ(relay::current_transport_key(), key);

    // A second logout has no session to end and sends nothing.
    const auto requests = fake.server().request_count();
    EXPECT_EQ(app->invoke("logout").json, "null");
    EXPECT_EQ(fake.server().request_count(), requests);
}

TEST_F(RelayCommandsTest, RefusedLoginKeepsTheEarlierSession) {
    ASSERT_TRUE(login().ok);
    auto before = session_info();
    auto refused = login("wrong");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"("invalid username or password")");
    EXPECT_EQ(session_info(), before);
    // The refused handshake's key is the one stored now, and the relay holds it too.
    auto key = relay::current_transport_key();
    EXPECT_EQ(fake.transport_key(relay::device_identity()->device_id), fakes::crypto::Bytes(key->begin(), key->end()));
}

TEST_F(RelayCommandsTest, MissingPasswordIsRefusedBeforeAnyRequest) {
    auto reply = app->invoke("login", Json{{"username", "demo"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json,
              R"("invalid args `password` for command `login`: command login missing required key password")");
    EXPECT_EQ(fake.server().request_count(), 0u);
}

TEST_F(RelayCommandsTest, LogoutForgetsTheSessionWhateverTheRelaySays) {
    ASSERT_TRUE(login().ok);
    fake.server().enqueue("POST", std::string(kLogoutPath), test_support::Reply::json(401, Json{{"error", "gone"}}));
    EXPECT_EQ(app->invoke("logout").json, "null");
    EXPECT_EQ(session_info(), nullptr);

    // An unreachable relay: the same.
    ASSERT_TRUE(login().ok);
    fake.server().enqueue("POST", std::string(kLogoutPath), test_support::Reply::hang_up());
    EXPECT_EQ(app->invoke("logout").json, "null");
    EXPECT_EQ(session_info(), nullptr);
}

// A second login waits until the first has stored its session, so a session is never stored beside the
// transport key of another login's handshake.
TEST_F(RelayCommandsTest, ConcurrentLoginsRunOneAtATime) {
    test_support::Gate gate;
    fake.hold_replies("/api/relay/auth/login", gate);
    fw::Payload payload;
    payload.value = Json{{"username", "demo"}, {"password", "demo"}};
    auto first = app->invoke_async("login", payload);
    ASSERT_TRUE(fake.server().wait_for_requests(2));  // its key agreement and its login request
    auto second = app->invoke_async("login", payload);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fake.server().request_count(), 2u) << "the second handshake started during the first login";
    gate.open();
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(first.get().ok);
    auto second_reply = second.get();
    ASSERT_TRUE(second_reply.ok);
    EXPECT_EQ(relay::current_relay_session()->session_id, Json::parse(second_reply.json)["session_id"]);

    // The stored pair works: the relay verifies a signed request made with it.
    EXPECT_EQ(app->invoke("logout").json, "null");
    EXPECT_EQ(fake.calls_to(kLogoutPath).size(), 1u);
    EXPECT_THAT(fake.rejections(), testing::IsEmpty());
}
