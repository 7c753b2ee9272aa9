#include "framework/gtk/media_plugins.h"

#include <glib.h>

#include <string>
#include <system_error>

namespace fw::gtk {

void add_bundled_media_plugins(const std::filesystem::path& program_dir) {
    const std::filesystem::path folder = program_dir / kBundledPluginFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return;
    std::string path = folder.string();
    if (const char* existing = g_getenv("GST_PLUGIN_PATH"); existing && *existing != '\0')
        path += std::string(":") + existing;
    g_setenv("GST_PLUGIN_PATH", path.c_str(), TRUE);
}

}  // namespace fw::gtk
