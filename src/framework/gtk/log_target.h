#pragma once

#include <string_view>

namespace fw::gtk {

// The log targets shared by the modules of this folder.
inline constexpr std::string_view kLogTarget = "framework::gtk";
inline constexpr std::string_view kIpcLogTarget = "framework::gtk::ipc";

}  // namespace fw::gtk
