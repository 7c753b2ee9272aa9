// Where the relay server lives: its base address, fixed when the program is built and registered
// as a shared state in the setup hook.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/app.h"
#include "relay/built_in_relay.h"

namespace relay {

struct RelayConfig {
    std::string server_url;
};

struct RelaySettings {
    // Tools that point the program at a local relay replace it; the product keeps the built-in one.
    std::string server_url = std::string(built_in_relay_url());
};

// The relay carries logins and session keys, so it is only spoken to over https; plain http is
// allowed for a loopback host (a relay on this machine, as in tests). Error names the address.
Status check_relay_base_url(std::string_view url);

// Makes the configuration and logs its address. Fails only for an address that breaks the rule
// above, which the built-in one never does.
Result<std::shared_ptr<RelayConfig>> new_relay_config(const RelaySettings& settings = {});

// Body of the asynchronous command `get_relay_server_url`: the registered base address, or
// "relay config not initialized".
Result<std::string> get_relay_server_url(const fw::AppHandle& app);

}  // namespace relay
