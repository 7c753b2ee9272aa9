// The Jimeng root folder, from which every path of the bridge is derived, and its sub-folders.
#pragma once

#include <expected>
#include <filesystem>

#include "jimeng/error.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

struct JimengPaths {
    std::filesystem::path root;

    std::filesystem::path bin_dir() const { return root / "bin"; }
    std::filesystem::path state_dir() const { return root / "state"; }
    std::filesystem::path downloads_dir() const { return root / "downloads"; }
    std::filesystem::path ledger_path() const { return root / "submits.json"; }
    std::filesystem::path catalog_path() const { return root / "catalog.json"; }
    std::filesystem::path installed_meta_path() const { return root / "installed.json"; }
    // The tool's download while it is in progress.
    std::filesystem::path download_part_path() const { return bin_dir() / "dreamina-canvas.part"; }
};

// The application data folder + "tarnis" + "jimeng"; creates nothing.
std::expected<JimengPaths, JimengError> resolve_jimeng_paths(const fw::AppHandle& app);
// Creates "bin", "state" and "downloads" under the root, in that order; a missing application data
// folder is created private to the user first.
std::expected<void, JimengError> ensure_jimeng_dirs(const JimengPaths& paths);
// The tool program: "bin/dreamina-canvas".
std::filesystem::path jimeng_cli_exe_path(const JimengPaths& paths);
// True when the tool program is a regular file (links followed).
bool jimeng_cli_installed(const JimengPaths& paths);

}  // namespace jimeng
