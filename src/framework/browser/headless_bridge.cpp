#include "framework/browser/headless_bridge.h"

#include "framework/browser/folder_files.h"
#include "framework/schemes/app_scheme.h"

namespace fw::browser {
namespace {

// The embedded key a window address or request path stands for: no origin, query or fragment, and the
// start page for the empty path.
std::string page_key(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    if (address.starts_with(kAppOrigin))
        address.remove_prefix(kAppOrigin.size());
    std::string key = embedded_key(address);
    return key == "/" ? "/index.html" : key;
}

}  // namespace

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
    return Bridge::start(std::move(options));
}

}  // namespace fw::browser
