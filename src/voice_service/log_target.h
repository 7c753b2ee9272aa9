#pragma once

#include <string_view>

namespace voice_service {

// The log target shared by the modules of this folder.
inline constexpr std::string_view kLogTarget = "app_lib::voice_service";

}  // namespace voice_service
