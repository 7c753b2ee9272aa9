// The commands that manage the Jimeng tool as a component: its status (installed version, the listed
// release and whether it is newer), its installation and its removal with the whole Jimeng root.
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "jimeng/listing.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

// Fails only when the Jimeng root cannot be resolved; every other failure leaves its member out.
Result<JimengCliStatus> jimeng_cli_status(const fw::AppHandle& app);
Result<JimengCliStatus> jimeng_cli_install(const fw::AppHandle& app, const std::string& version);
Result<json::Value> jimeng_cli_remove(const fw::AppHandle& app);

}  // namespace jimeng
