/*
 * Starts a headless app against a fake relay for each test and compares what commands answer with
 * what the relay received. The constructor empties the process-wide client state and moves the
 * data home into a temporary folder before it builds the app. Tests then go through call, which
 * folds success and rejection into one string, and expect_fault_texts uses it to check one queued
 * reply after another.
 */
#include "relay_app_fixture.h"

#include <cstdlib>

#include "fakes/relay/client_state.h"

namespace relay_test {

using Json = nlohmann::json;

const std::vector<std::string> kChannelMembers = {"challenge",  "device_id",  "device_signature", "nonce",
                                                  "request_id", "session_id", "timestamp"};

RelayAppTest::RelayAppTest() {
    fakes::reset_relay_client_state();
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    auto options = test_support::HeadlessApp::default_options();
    options.relay_url = fake.base_url();
    app = std::make_unique<test_support::HeadlessApp>(options);
}

RelayAppTest::~RelayAppTest() {
    // The app goes first, so the shared state is emptied only when no app is left to use it.
    app.reset();
    fakes::reset_relay_client_state();
}

void RelayAppTest::login() {
    auto reply = app->invoke("login", Json{{"username", "demo"}, {"password", "demo"}});
    ASSERT_TRUE(reply.ok) << reply.json;
}

std::string RelayAppTest::call(const std::string& command, Json args) {
    auto reply = app->invoke(command, std::move(args));
    if (reply.ok)
        return reply.json;
    return "error: " + Json::parse(reply.json).get<std::string>();
}

Json RelayAppTest::sent(std::string_view path) const {
    auto calls = fake.calls_to(path);
    // The placeholder is a string, so a comparison with an expected object fails with a readable
    // message.
    if (calls.empty())
        return "nothing sent";
    Json inner = calls.back().inner;
    for (const auto& key : kChannelMembers)
        inner.erase(key);
    return inner;
}

void RelayAppTest::expect_fault_texts(const std::string& path, const std::string& command, const Json& args,
                                      std::span<const FaultReply> faults) {
    for (const auto& fault : faults) {
        // Queued just before its call, so each reply answers exactly the command it is checked
        // against.
        fake.server().enqueue("POST", path, fault.reply);
        auto text = call(command, args);
        if (fault.prefix_only)
            EXPECT_TRUE(text.starts_with(fault.expected) && text.size() > fault.expected.size())
                << command << ": " << text;
        else
            EXPECT_EQ(text, fault.expected) << command;
    }
}

}  // namespace relay_test
