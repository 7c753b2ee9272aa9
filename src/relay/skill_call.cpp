#include "relay/skill_call.h"

#include <fmt/format.h>

#include "relay/channel_signed.h"

namespace relay {

Result<json::Value> relay_skill_request(const RelayContext& context, std::string_view name,
                                        const json::Value& payload) {
    // The name is one of the commands' fixed skill names, appended as it is.
    return signed_relay_json(context, fmt::format("/api/relay/skill/{}", name), payload, fmt::format("skill {}", name));
}

}  // namespace relay
