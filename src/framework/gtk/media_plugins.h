// WebKitGTK records media with GStreamer in its web processes. The GStreamer plugins we ship beside the
// program (folder "gstreamer-1.0") fill what an older system's GStreamer lacks for canvas recording;
// the web processes inherit the plugin search path from us, so it is set before any web view exists.
#pragma once

#include <filesystem>

namespace fw::gtk {

inline constexpr const char* kBundledPluginFolder = "gstreamer-1.0";

// Puts `program_dir`/gstreamer-1.0 in front of GST_PLUGIN_PATH when that folder exists.
void add_bundled_media_plugins(const std::filesystem::path& program_dir);

}  // namespace fw::gtk
