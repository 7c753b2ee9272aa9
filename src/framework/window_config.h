// A window entry from the options a page passes to "plugin:webview|create_webview_window" (the keys
// of the configuration's window entries, camelCase), with the framework's defaults for the rest.
#pragma once

#include "core/result.h"
#include "framework/types.h"

namespace fw {

// Labels name windows in permission checks and events; only a small alphabet is allowed.
bool valid_window_label(std::string_view label);

Result<WindowConfig> window_config_from_json(const Json& options);

// An icon both back ends accept: a size that is not empty and pixels that fill it exactly.
Status check_window_icon(const WindowIcon& icon);

}  // namespace fw
