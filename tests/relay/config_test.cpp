/*
 * Checks which relay addresses are accepted and how the chosen one reaches the command that
 * reports it. A config takes the built-in address or an override, logs which of the two it used,
 * and refuses an address that breaks the https rule. The command reads the config from the app's
 * registered state, so the config must be managed before the command can answer.
 */
#include "relay/config.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

using namespace relay;

namespace {

// An app with no state registered, which is what the command's error case needs.
fw::AppHandle bare_app() {
    auto core = std::make_shared<fw::AppCore>();
    core->self = core;
    return fw::AppHandle(core);
}

}  // namespace

TEST(RelayConfig, BuiltInAddressIsAnHttpsOriginAndIsLogged) {
    test_support::LogCapture capture;
    auto config = new_relay_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ((*config)->server_url, built_in_relay_url());
    EXPECT_TRUE((*config)->server_url.starts_with("https://"));
    // No slash at the end, so the address is a bare origin.
    EXPECT_FALSE((*config)->server_url.ends_with("/"));
    EXPECT_EQ(capture.messages(logging::Level::Info),
              std::vector<std::string>{"relay server URL (built-in): " + std::string(built_in_relay_url())});
}

TEST(RelayConfig, HttpsRuleTable) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://relay.tarnis.example", true},
        {"https://relay.tarnis.example:8443", true},
        {"http://127.0.0.1:39017", true},
        {"http://127.8.9.10", true},
        {"http://[::1]:9000", true},
        {"http://localhost:9000", true},
        {"http://relay.tarnis.example", false},
        {"http://127.0.0.1.example.net", false},
        {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"relay.tarnis.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_relay_base_url(c.url);
        EXPECT_EQ(checked.has_value(), c.accepted) << (checked ? "" : checked.error());
    }
    // An override goes through the same rule, and the refusal repeats the address.
    auto refused = new_relay_config({.server_url = "http://relay.tarnis.example"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "relay server URL must use https (plain http only for a loopback host): http://relay.tarnis.example");
}

TEST(RelayConfig, ServerUrlCommandNeedsTheRegisteredState) {
    auto app = bare_app();
    auto before = get_relay_server_url(app);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "relay config not initialized");

    test_support::LogCapture capture;
    auto config = new_relay_config({.server_url = "http://127.0.0.1:4567"});
    ASSERT_TRUE(config);
    EXPECT_TRUE(capture.contains("relay server URL (override): http://127.0.0.1:4567"));
    // Registering the config is the step that makes the command succeed.
    ASSERT_TRUE(app.manage(*config));
    EXPECT_EQ(get_relay_server_url(app), "http://127.0.0.1:4567");
}
