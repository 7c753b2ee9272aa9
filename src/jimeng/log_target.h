#pragma once

#include <string_view>

namespace jimeng {

// The log target shared by the modules of this folder.
inline constexpr std::string_view kCommandsLogTarget = "app_lib::jimeng::commands";

}  // namespace jimeng
