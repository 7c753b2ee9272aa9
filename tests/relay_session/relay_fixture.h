// A fake relay with its own device identity, a manual clock shared by client and fake, and the
// process-wide relay stores and caches emptied before each test (fakes::reset_relay_client_state).
#pragma once

#include <gtest/gtest.h>

#include "fakes/relay/fake_relay.h"
#include "relay/client_context.h"
#include "relay/device.h"
#include "relay/session.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace relay_test {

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
