/*
 * Drops the session and transport key by setting each to nothing, then clears the two caches,
 * challenges first.
 */
#include "fakes/relay/client_state.h"

#include "relay/capabilities.h"
#include "relay/client_challenge_cache.h"
#include "relay/session.h"

namespace fakes {

void reset_relay_client_state() {
    relay::set_relay_session(std::nullopt);
    relay::set_transport_key(std::nullopt);
    relay::clear_device_challenge_cache();
    relay::clear_protocol_capabilities_cache();
}

}  // namespace fakes
