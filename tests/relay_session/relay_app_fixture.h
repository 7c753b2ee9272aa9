// The real start-up on the headless back end pointed at a fake relay, for tests of whole commands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fakes/relay/fake_relay.h"
#include "support/headless_app.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace relay_test {

// The members the signed channel adds to every payload.
extern const std::vector<std::string> kChannelMembers;

// One command of a table of relay calls, written out in the tests (not read from the command rows), so a
// wrong path, key or text there shows: the command, its one argument (empty: none), the payload key the
// argument goes under, the relay path and the operation named in failures.
struct RelayCallRow {
    std::string command;
    std::string argument;
    std::string payload_key;
    std::string path;
    std::string op;
};

// A reply the fake relay gives once, and the command's text for it: the whole text, or with `prefix_only`
// a text that starts with `expected` and goes on (the cause a library names after it).
struct FaultReply {
    test_support::Reply reply;
    std::string expected;
    bool prefix_only = false;
};

class RelayAppTest : public ::testing::Test {
  protected:
    RelayAppTest();
    ~RelayAppTest() override;

    // Logs "demo" in through the login command.
    void login();
    // The reply as its JSON text, or "error: " and the rejection text.
    std::string call(const std::string& command, nlohmann::json args = nlohmann::json::object());
    // The last payload the fake relay accepted on the path, without the signed channel's own members.
    nlohmann::json sent(std::string_view path) const;
    // Calls the command once for each fault, with the fault's reply queued on the POST path.
    void expect_fault_texts(const std::string& path, const std::string& command, const nlohmann::json& args,
                            std::span<const FaultReply> faults);

    test_support::TempDir folder;
    fakes::FakeRelay fake;
    std::unique_ptr<test_support::HeadlessApp> app;
};

}  // namespace relay_test
