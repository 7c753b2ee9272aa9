// WebKitGTK records media with GStreamer in its web processes. The GStreamer plugins we ship beside the
// program (folder "gstreamer-1.0") fill what an older system's GStreamer lacks for canvas recording;
// the web processes inherit the plugin search path from us, so it is set before any web view exists.
#pragma once

#include <filesystem>

namespace fw::gtk {

inline constexpr const char* kBundledPluginFolder = "gstreamer-1.0";

// Puts `program_dir`/gstreamer-1.0 in front of GST_PLUGIN_PATH when that folder exists.
void add_bundled_media_plugins(const std::filesystem::path& program_dir);

// Ranks openh264enc above x264enc for the web processes (GST_PLUGIN_FEATURE_RANK), so that WebKitGTK's
// video encoder codes H.264 with it: through WebKitGTK, x264 codes every frame near quantizer 0 whatever
// bitrate the page asks (50 Mbit/s for 1280 x 720 at 30), openh264 keeps to it. A rank the user gives
// openh264enc stays; where openh264enc is missing, WebKitGTK keeps to x264.
void prefer_rate_keeping_h264_encoder();

}  // namespace fw::gtk
