#pragma once

#include <string_view>

namespace commands::assets {

// The log target shared by the modules of this folder.
inline constexpr std::string_view kLogTarget = "app_lib::commands::assets";

}  // namespace commands::assets
