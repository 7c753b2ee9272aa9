/*
 * Edits two environment variables that GStreamer reads, the plugin search path and the plugin
 * ranks, and in both keeps what the user had already set.
 */
#include "framework/gtk/media_plugins.h"

#include <glib.h>

#include <string>
#include <string_view>
#include <system_error>

namespace fw::gtk {

void add_bundled_media_plugins(const std::filesystem::path& program_dir) {
    const std::filesystem::path folder = program_dir / kBundledPluginFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return;
    std::string path = folder.string();
    // An empty value counts as unset, since joining it would leave a stray ":" at the end of the
    // path.
    if (const char* existing = g_getenv("GST_PLUGIN_PATH"); existing && *existing != '\0')
        path += std::string(":") + existing;
    g_setenv("GST_PLUGIN_PATH", path.c_str(), TRUE);
}

void prefer_rate_keeping_h264_encoder() {
    // One above GStreamer's "primary", the rank of x264enc.
    constexpr std::string_view kRank = "openh264enc:257";
    std::string ranks(kRank);
    if (const char* existing = g_getenv("GST_PLUGIN_FEATURE_RANK"); existing && *existing != '\0') {
        // The name anywhere in the list leaves the variable alone; otherwise "x:1" becomes
        // "x:1,openh264enc:257".
        if (std::string_view(existing).find("openh264enc") != std::string_view::npos)
            return;
        ranks = std::string(existing) + "," + ranks;
    }
    g_setenv("GST_PLUGIN_FEATURE_RANK", ranks.c_str(), TRUE);
}

}  // namespace fw::gtk
