/*
 * Builds the parts a relay client test needs without starting an app: a device identity, a fake
 * relay and a clock that both sides read. login runs the handshake and stores the session, and
 * context later reads that stored session and the transport key, so login has to come first.
 */
#include "relay_fixture.h"

#include "fakes/relay/client_state.h"
#include "relay/session_login.h"

namespace relay_test {

relay::DeviceIdentity make_test_device(const test_support::TempDir& folder) {
    relay::DeviceSettings settings;
    settings.app_data_dir = folder / "data";
    // Points the lookup at a path inside the temporary folder, so the identity does not come from
    // the host's machine id file.
    settings.machine_id.files = {folder / "no-machine-id"};
    auto identity = relay::make_device_identity(settings);
    if (!identity)
        throw std::runtime_error("no device identity");
    return *identity;
}

RelayTest::RelayTest() : RelayTest(fakes::FakeRelayOptions{}) {}

// The initialisers rely on the member order in the header: clock and folder are declared before
// device and fake, which use them.
RelayTest::RelayTest(fakes::FakeRelayOptions options)
    : device(make_test_device(folder)), fake([&] {
          options.clock = &clock;
          return options;
      }()) {
    fakes::reset_relay_client_state();
}

RelayTest::~RelayTest() {
    fakes::reset_relay_client_state();
}

relay::RelaySession RelayTest::login() {
    auto session = relay::relay_login(fake.base_url(), "demo", "demo", device);
    if (!session)
        throw std::runtime_error("login failed: " + session.error());
    relay::set_relay_session(*session);
    return *session;
}

relay::RelayClientSettings RelayTest::client_settings() const {
    relay::RelayClientSettings settings;
    settings.clock = &clock;
    return settings;
}

relay::RelayContext RelayTest::context() const {
    auto key = relay::current_transport_key();
    auto session = relay::current_relay_session();
    // A stored session alone is not enough, as the key is kept separately from it.
    if (!key || !session)
        throw std::runtime_error("not logged in");
    return {relay::new_relay_client_context(fake.base_url(), relay::Bytes(key->begin(), key->end()), client_settings()),
            *session, device};
}

}  // namespace relay_test
