// The product's command rows, one function per owning subsystem, and the table they make together.
#pragma once

#include <vector>

#include "lib/registry.h"

namespace app_lib {

std::vector<CommandSpec> shell_commands();
std::vector<CommandSpec> relay_identity_commands();
std::vector<CommandSpec> project_commands();
std::vector<CommandSpec> relay_commands();
std::vector<CommandSpec> asset_commands();
std::vector<CommandSpec> image_commands();
std::vector<CommandSpec> director_commands();
std::vector<CommandSpec> phone_pilot_commands();
std::vector<CommandSpec> relay_services_commands();
std::vector<CommandSpec> update_commands();
std::vector<CommandSpec> jimeng_commands();

// Every command of the program; the dispatcher and the permission tables are built from it.
const Dispatcher& product_dispatcher();

}  // namespace app_lib
