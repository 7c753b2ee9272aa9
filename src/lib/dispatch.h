// The program's single handler for its own commands.
#pragma once

#include "framework/app.h"

namespace app_lib {

// Hands the request to its command's handler and returns true, or returns false for an unknown name.
bool dispatch_command(fw::Request request);

}  // namespace app_lib
