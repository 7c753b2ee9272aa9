// The framework's own core commands ("plugin:window|close", "plugin:event|emit", "plugin:app|version").
#pragma once

#include <string_view>

#include "framework/app.h"

namespace fw {

// Handles a core command; false when `plugin` is no core plug-in or has no such command.
bool handle_core_plugin(std::string_view plugin, std::string_view command, Request& request);

}  // namespace fw
