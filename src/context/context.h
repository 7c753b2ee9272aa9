// The generated application context: configuration, package information and permission tables.
#pragma once

#include "framework/context.h"
#include "sidecar/settings.h"

namespace context {

inline constexpr const char* kIdentifier = "com.tarnis.copilot";
inline constexpr const char* kVersion = "1.0.19";
inline constexpr const char* kProductName = "塔尼剧坊";

fw::WindowConfig main_window_config();
// The sidecars' settings give the origins their pages are granted at.
fw::ApplicationContext build_generated_context(const sidecar::Settings& sidecars = {});

}  // namespace context
