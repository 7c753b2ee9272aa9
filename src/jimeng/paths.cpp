/*
 * Derives the bridge's root from the application data folder and creates the folders below it.
 * Resolving only joins paths, so the root may not exist until ensure_jimeng_dirs has succeeded.
 */
#include "jimeng/paths.h"

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/path_text.h"
#include "core/private_dir.h"
#include "core/text.h"
#include "framework/app.h"

namespace jimeng {

std::expected<JimengPaths, JimengError> resolve_jimeng_paths(const fw::AppHandle& app) {
    const std::filesystem::path& app_data = app.paths().app_data;
    if (app_data.empty())
        return std::unexpected(jimeng_other_error(-1, "app_data_dir 解析失败: unknown application data folder"));
    // ensure_jimeng_dirs climbs two parents from this root to find the application data folder
    // again, so the number of levels here and there must change together.
    return JimengPaths{app_data / "tarnis" / "jimeng"};
}

std::expected<void, JimengError> ensure_jimeng_dirs(const JimengPaths& paths) {
    // The application data folder holds keys and databases: when we are the first to need it, it is
    // made private, as everywhere else.
    std::filesystem::path app_data = paths.root.parent_path().parent_path();
    std::error_code ec;
    // A failed lookup also counts as missing, so creation is then tried.
    if (!app_data.empty() && !std::filesystem::exists(app_data, ec)) {
        if (auto made = create_private_dir(app_data); !made) {
            return std::unexpected(
                jimeng_other_error(-1, fmt::format("创建目录失败 {}: {}", text::path_text(app_data), made.error())));
        }
    }
    for (const auto& dir : {paths.bin_dir(), paths.state_dir(), paths.downloads_dir()}) {
        // A folder that already exists is no error, so repeated calls are fine; a failure leaves
        // the folders made before it in place.
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return std::unexpected(
                jimeng_other_error(-1, fmt::format("创建目录失败 {}: {}", text::path_text(dir), os_error_text(ec))));
        }
    }
    return {};
}

std::filesystem::path jimeng_cli_exe_path(const JimengPaths& paths) {
    return paths.bin_dir() / "dreamina-canvas";
}

bool jimeng_cli_installed(const JimengPaths& paths) {
    std::error_code ec;
    // With ec, a missing or unreadable path gives false instead of throwing.
    return std::filesystem::is_regular_file(jimeng_cli_exe_path(paths), ec);
}

}  // namespace jimeng
