/*
 * Joins a headless back end to a browser bridge: request paths are matched to windows, the pages'
 * calls go to the back end with the local origin, and windows whose pages went away are closed on
 * the main thread. Starting reads the origin kept in the data folder, listens on a port chosen
 * from it, connects the bridge to the back end's window changes and writes the origin back. The
 * callbacks hold a reference to the back end, which must therefore outlive the bridge.
 */
#include "framework/browser/headless_bridge.h"

#include <fmt/format.h>

#include "core/log.h"
#include "framework/browser/bridge_origin.h"
#include "framework/browser/folder_files.h"
#include "framework/schemes/app_scheme.h"

namespace fw::browser {
namespace {

constexpr std::string_view kLogTarget = "framework::browser";

// The embedded key a window address or request path stands for: no origin, query or fragment, and the
// start page for the empty path.
std::string page_key(std::string_view address) {
    // With neither mark present find_first_of gives npos, and substr then keeps the whole address.
    address = address.substr(0, address.find_first_of("?#"));
    if (address.starts_with(kAppOrigin))
        address.remove_prefix(kAppOrigin.size());
    std::string key = embedded_key(address);
    return key == "/" ? "/index.html" : key;
}

}  // namespace

// Both the path and each window's address go through page_key, so "/?tab=2" finds the window at
// "/index.html". When several windows share an address, the first one the back end lists wins.
std::string headless_window_for_path(const headless::HeadlessBackend& backend, std::string_view path) {
    std::string wanted = page_key(path);
    for (const auto& label : backend.window_labels()) {
        auto record = backend.window_record(label);
        if (record && page_key(record->config.url) == wanted)
            return label;
    }
    return "main";
}

Result<std::unique_ptr<Bridge>> start_headless_bridge(headless::HeadlessBackend& backend, const AppHandle& app,
                                                      HeadlessBridgeSettings settings) {
    BridgeOptions options;
    options.port = settings.port;
    options.csp = app.context().config.csp;
    options.files = settings.front_end ? std::make_shared<FolderFiles>(*settings.front_end) : app.context().files;
    options.page_scripts = std::move(settings.page_scripts);
    options.media_origins = std::move(settings.media_origins);
    options.asset_scope.emplace(app.context().config.asset_scope, std::vector<std::string>{}, app.paths());
    options.invoke = [&backend](const std::string& window, const std::string& webview, std::string cmd, Payload payload,
                                std::function<void(InvokeReply)> done, ReplyRoom room) {
        backend.invoke(window, webview, Origin::Local(), std::move(cmd), std::move(payload), std::move(done),
                       std::move(room));
    };
    options.window_for_path = [&backend](std::string_view path) { return headless_window_for_path(backend, path); };
    // A page's tab is its window: the window goes when its pages do, by the same road as the page's own close,
    // so the last one ends the program.
    auto close = [app](const std::string& label) {
        // Only the label is carried over to the main thread, and the window is looked up there: it
        // may have closed by then, in which case nothing is left to do.
        app.run_on_main([app, label] {
            if (auto window = app.window(label)) {
                if (auto closed = window->close(); !closed)
                    LOG_WARN(kLogTarget, "browser bridge: the window `{}` whose pages went away did not close: {}",
                             label, closed.error());
            }
        });
    };
    options.windows = BridgeWindows{
        [&backend](std::string_view label) { return backend.window_record(label).has_value(); },
        [&backend] {
            std::vector<std::string> titles;
            for (const auto& label : backend.window_labels()) {
                // A window without a title is listed by its label; one whose record is already
                // gone is left out.
                if (auto record = backend.window_record(label))
                    titles.push_back(record->config.title.value_or(label));
            }
            return titles;
        },
        PresenceActions{close,
                        [&backend, close] {
                            for (const auto& label : backend.window_labels())
                                close(label);
                        }},
    };
    options.presence_grace = settings.presence_grace;

    const auto& folder = app.paths().app_data;
    auto tell = [&settings](const std::string& text) {
        if (settings.notice)
            settings.notice(text);
    };
    KeptOrigin origin = kept_origin(folder, tell);
    options.host_name = origin.host_name;
    // A port asked for by number wins, then the kept one, then 0 for any: with settings.port 0 and
    // 5000 kept, the bridge tries 5000.
    options.port = settings.port != 0 ? settings.port : origin.port.value_or(0);
    // Options are passed as a copy here, because the second attempt below needs them whole.
    auto started = Bridge::start(options);
    // Only a kept port is given up for another. A port asked for by number that cannot be had is
    // an error for the caller.
    if (!started && settings.port == 0 && origin.port) {
        tell(
            fmt::format("the browser bridge cannot listen on its folder's port {} ({}), so it listens on another "
                        "for this run: the pages' stored work of earlier runs (kept by the browser for that port) "
                        "is not shown until a start finds the port free again",
                        *origin.port, started.error()));
        options.port = 0;
        started = Bridge::start(std::move(options));
    }
    if (!started)
        return started;
    // Set only once a bridge runs, so a failed start leaves the back end's listener as it was.
    backend.set_window_listener((*started)->window_listener());
    // The folder's port stays what it was when this run had to take another: the next start with it free
    // comes back to the origin the browser keeps the pages' work under.
    if (settings.port != 0 || !origin.port)
        origin.port = (*started)->port();
    // If 5000 was kept but busy and this run got 6000, 5000 is written again. A failed write is
    // only told to the user, since the running bridge does not depend on it.
    if (auto kept = keep_origin(folder, origin); !kept) {
        tell(
            fmt::format("the browser bridge's address could not be kept in {} ({}): after a restart the pages "
                        "will not show their stored work",
                        folder.string(), kept.error()));
    }
    return started;
}

}  // namespace fw::browser
