#include "context/context.h"

#include "context/permissions.h"
#include "lib/tables.h"

namespace context {

fw::WindowConfig main_window_config() {
    fw::WindowConfig main;
    main.label = "main";
    main.create = false;  // setup creates it hidden; the reveal logic shows it
    main.url = "index.html";
    main.drag_drop_enabled = false;
    main.center = true;
    main.width = 1280;
    main.height = 800;
    main.min_width = 960;
    main.min_height = 600;
    main.title = kProductName;
    main.visible = false;
    main.decorations = false;
    main.shadow = true;
    return main;
}

fw::ApplicationContext build_generated_context(const sidecar::Settings& sidecars) {
    fw::ApplicationContext context;
    auto& config = context.config;
    config.product_name = kProductName;
    config.version = kVersion;
    config.identifier = kIdentifier;
    config.windows = {main_window_config()};
    config.asset_scope = {"$APPDATA/**", "$APPLOCALDATA/**", "$TEMP/**", "**"};
    // Local pages run only our own scripts (and WebAssembly they load); see the embedded table's hashes.
    // Workers may also start from blob addresses: the Gaussian-splat renderer makes its sorting worker so.
    config.csp = "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:";
    context.package = {kProductName, kVersion, "Tarnis", "Tarnis Vastrel: short dramas and comic dramas with AI"};
    std::vector<std::string_view> names;
    for (const auto& spec : app_lib::product_dispatcher().commands())
        names.push_back(spec.name);
    context.permissions = build_permission_tables(names, sidecars);
    return context;
}

}  // namespace context
