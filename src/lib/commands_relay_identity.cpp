// Command rows of the relay connection's identity and configuration.
#include "lib/tables.h"
#include "relay/brand.h"
#include "relay/config.h"

namespace app_lib {

std::vector<CommandSpec> relay_identity_commands() {
    return {
        sync("get_brand_id", 4, relay::get_brand_id),
        async("get_relay_server_url", 4, relay::get_relay_server_url, args::app()),
    };
}

}  // namespace app_lib
