#pragma once

#include <string_view>

namespace relay {

// The log targets of the modules of this folder.
inline constexpr std::string_view kDeviceLogTarget = "app_lib::relay::device";
// The road to the relay: requests that got no (whole) reply, and replies the relay refused.
inline constexpr std::string_view kClientLogTarget = "app_lib::relay::client";

}  // namespace relay
