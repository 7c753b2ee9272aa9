// Browser mode on top of the headless back end: pages in a browser invoke commands as the headless
// windows whose pages they are, and the events the application emits reach them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "framework/app.h"
#include "framework/browser/bridge.h"
#include "framework/headless/backend.h"

namespace fw::browser {

struct HeadlessBridgeSettings {
    // 0: the application's data folder's port, when it is free, else any for this run. The folder's port is
    // the one its first bridge took, or the last one asked for by number.
    std::uint16_t port = 0;
    // Serve this built front-end folder instead of the embedded files.
    std::optional<std::filesystem::path> front_end;
    std::vector<std::string> page_scripts;
    // Addresses whose origins the pages may show pictures and media of (the relay's).
    std::vector<std::string> media_origins;
    // Told what the user should know of the start: the kept origin passed over, the folder's port taken by
    // someone else, the origin not kept.
    std::function<void(const std::string&)> notice;
    // How long a window stays once no page of the browser shows it.
    std::chrono::milliseconds presence_grace = BridgeOptions{}.presence_grace;
};

// Starts the bridge for an application built on `backend`, under the origin kept in the application's data
// folder (bridge_origin.h), which it keeps there for the next start. Events reach the pages only when the caller
// hands them on with Bridge::deliver (the back end has one event listener, which the caller owns).
Result<std::unique_ptr<Bridge>> start_headless_bridge(headless::HeadlessBackend& backend, const AppHandle& app,
                                                      HeadlessBridgeSettings settings);

// The label of the window whose address has this path ("/" and "/index.html" alike), else "main".
std::string headless_window_for_path(const headless::HeadlessBackend& backend, std::string_view path);

}  // namespace fw::browser
