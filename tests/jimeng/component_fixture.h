// The component commands' world: the real app on the headless back end, pointed at a fake relay that can
// list the stand-in tool as the Jimeng release and serve it for download, with a manual clock for the
// listing's expiry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/relay/fake_relay.h"
#include "fakes/relay/jimeng_release.h"
#include "jimeng/paths.h"
#include "support/headless_app.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace jimeng_test {

class ComponentTest : public ::testing::Test {
  protected:
    ComponentTest();
    ~ComponentTest() override;

    // Logs "demo" in through the real handshake.
    void login();
    jimeng::JimengPaths paths() const;
    // The stand-in tool's bytes: what the download serves unless a test serves something else.
    static const std::string& tool_bytes();
    // Lists `release` as {"ok":true,"data":release} for every listing call.
    void list(nlohmann::json release);
    // Answers listing calls with these replies in turn, the last one for every later call.
    void list_in_turn(std::vector<nlohmann::json> releases);
    std::size_t listing_calls() const;

    // The command's reply value; the test fails on a rejection.
    nlohmann::json ok(const std::string& command, nlohmann::json args = nlohmann::json::object());
    // The rejection parsed as the Jimeng error's JSON; the test fails on success.
    nlohmann::json error(const std::string& command, nlohmann::json args = nlohmann::json::object());
    // Payloads of every "jimeng://cli-progress" so far.
    std::vector<nlohmann::json> progress() const;

    test_support::TempDir folder;
    test_support::ManualClock clock;
    fakes::FakeRelay fake;
    std::unique_ptr<test_support::HeadlessApp> app;
};

}  // namespace jimeng_test
