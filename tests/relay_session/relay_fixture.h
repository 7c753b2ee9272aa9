// A fake relay with its own device identity, a manual clock shared by client and fake, and the
// process-wide relay stores and caches emptied before each test (fakes::reset_relay_client_state).
#pragma once

#include <gtest/gtest.h>

#include "fakes/relay/fake_relay.h"
#include "framework/app.h"
#include "relay/client_context.h"
#include "relay/device.h"
#include "relay/session.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace relay_test {

inline constexpr std::string_view kChallengePath = "/api/relay/challenge";

// `count` bytes of `fill` in standard base64, as the relay sends keys and randoms.
inline std::string b64(std::size_t count, std::uint8_t fill = 7) {
    return fakes::crypto::base64(fakes::crypto::Bytes(count, fill));
}

// An application with no states registered.
inline fw::AppHandle bare_app() {
    return fw::AppHandle(std::make_shared<fw::AppCore>());
}

// A device identity of its own, kept in a temporary folder.
relay::DeviceIdentity make_test_device(const test_support::TempDir& folder);

class RelayTest : public ::testing::Test {
  protected:
    RelayTest();
    explicit RelayTest(fakes::FakeRelayOptions options);
    ~RelayTest() override;

    // Logs "demo" in through the real handshake and stores the session, as the login command does.
    relay::RelaySession login();
    // A context of the stored session and transport key, on the test's clock.
    relay::RelayContext context() const;
    relay::RelayClientSettings client_settings() const;

    test_support::ManualClock clock;
    test_support::TempDir folder;
    relay::DeviceIdentity device;
    fakes::FakeRelay fake;
};

}  // namespace relay_test
