#pragma once

#include <string_view>

namespace phone_pilot {

// The log target shared by the modules of this folder.
inline constexpr std::string_view kLogTarget = "app_lib::phone_pilot";

}  // namespace phone_pilot
