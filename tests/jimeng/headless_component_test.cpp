// End to end: build/tarnis-headless logs in against build/fake-relay listing the stand-in tool as the
// Jimeng release, installs it, and reports it installed.
#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/fake_program.h"
#include "support/headless_runner.h"

using Json = nlohmann::json;

TEST(HeadlessComponent, LoginInstallStatusAgainstTheFakeRelayProgram) {
    test_support::FakeProgram fake("relay",
                                   {"--jimeng-release", (test_support::build_dir() / "fake-dreamina").string()});
    const std::string url = fake.url();
    // Checked before the login is sent, so the run only goes on against a relay on this machine.
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

    test_support::HeadlessRunner runner;
    // All three commands go to one run, in this order: the install needs the session the login
    // opens, and the status needs the tool that was installed.
    auto result = runner.run(
        {
            test_support::invoke("login", {{"username", "demo"}, {"password", "demo"}}),
            test_support::invoke("jimeng_cli_install", {{"version", ""}}),
            test_support::invoke("jimeng_cli_status"),
        },
        {"--relay-url", url});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    ASSERT_EQ(replies.size(), 3u) << result.stderr_text;
    for (const auto& reply : replies)
        ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_EQ(replies[1]["value"]["version"], "1.0.0");
    Json status = replies[2]["value"];
    EXPECT_TRUE(status["installed"].get<bool>());
    EXPECT_EQ(status["version"], "1.0.0");
    // The installed and the listed version are equal, so no update is offered below.
    EXPECT_EQ(status["latest"]["version"], "1.0.0");
    EXPECT_FALSE(status["updateAvailable"].get<bool>());
    auto events = result.events();
    // Guards the calls to back(), which must not be made on an empty list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "jimeng://cli-progress");
    // The completed phase has to be the very last event, with no progress reported after it.
    EXPECT_EQ(events.back()["payload"]["phase"], "completed");

    // Stopping the relay hands over its log. The line looked for shows that the listing request
    // was signed and that the relay accepted the signature.
    std::string log = fake.stop();
    EXPECT_TRUE(log.contains("accepted signed POST /api/relay/jimeng/cli/latest")) << log;
}
