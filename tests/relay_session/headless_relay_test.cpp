// End to end: build/tarnis-headless logs in against build/fake-relay (both real programs) and makes a
// signed call, logout, which the fake verifies.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_program.h"
#include "support/headless_runner.h"

using Json = nlohmann::json;

TEST(HeadlessRelay, LoginAndSignedLogoutAgainstTheFakeRelayProgram) {
    // The fake runs in a process of its own, so what it saw can be checked through its log alone,
    // not through calls_to or rejections.
    test_support::FakeProgram fake("relay");
    const std::string url = fake.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

    test_support::HeadlessRunner runner;
    // All five commands go to one run of the program, so the session from the first login is there
    // for the next two. The second get_session_info shows that logout cleared it.
    auto result = runner.run(
        {
            test_support::invoke("login", {{"username", "demo"}, {"password", "demo"}}),
            test_support::invoke("get_session_info"),
            test_support::invoke("logout"),
            test_support::invoke("get_session_info"),
            test_support::invoke("login", {{"username", "demo"}, {"password", "nope"}}),
        },
        {"--relay-url", url});
    // The last login is refused, yet the exit code is 0: a failed command is a reply, not a
    // failure of the program.
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    ASSERT_EQ(replies.size(), 5u) << result.stderr_text;
    ASSERT_TRUE(replies[0]["ok"].get<bool>()) << replies[0].dump();
    EXPECT_EQ(replies[0]["value"]["user_id"], "u-demo");
    EXPECT_EQ(replies[1]["value"], replies[0]["value"]);
    EXPECT_EQ(replies[2]["value"], nullptr);
    EXPECT_EQ(replies[3]["value"], nullptr);
    EXPECT_FALSE(replies[4]["ok"].get<bool>());
    EXPECT_EQ(replies[4]["error"], "invalid username or password");
    EXPECT_TRUE(result.stderr_text.contains("relay server URL (override): " + url)) << result.stderr_text;

    // The log is taken after the runner has finished, so it covers all five commands. A wrong
    // password is logged as "login refused", which leaves "rejected" free to stand for a failed
    // check.
    std::string log = fake.stop();
    EXPECT_TRUE(log.contains("login of u-demo on device")) << log;
    EXPECT_TRUE(log.contains("accepted signed POST /api/relay/auth/logout")) << log;
    EXPECT_TRUE(log.contains("login refused for device")) << log;
    EXPECT_FALSE(log.contains("rejected")) << log;
}
