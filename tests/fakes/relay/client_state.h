// The relay client's process-wide state (session, transport key, challenge and capability caches), which
// tests empty before and after each case so that no login leaks from one test into the next.
#pragma once

namespace fakes {

void reset_relay_client_state();

}  // namespace fakes
