#pragma once

#include <string_view>

namespace relay {

// The log target shared by the modules of this folder.
inline constexpr std::string_view kDeviceLogTarget = "app_lib::relay::device";

}  // namespace relay
