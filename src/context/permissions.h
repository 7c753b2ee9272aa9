// Which window and origin may call which command: the program's own grants and the framework's.
#pragma once

#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "sidecar/settings.h"

namespace context {

// The program's own windows whose local pages hold the local grants.
inline constexpr std::string_view kLocalWindows[] = {
    "main", "director", "previz-studio", "sorn-director", "director-viewfinder", "director-desk-6", "director-desk-3d",
};

// Builds the grant table for the given application commands (the registered ones); the sidecars' pages
// are granted at the origins of the ports in `sidecars`.
fw::GrantTable build_permission_tables(const std::vector<std::string_view>& app_commands,
                                       const sidecar::Settings& sidecars = {});

}  // namespace context
