/*
 * Turns the options object of a page into a WindowConfig and checks window icons. The label is the
 * one required option and is validated; the others go through the read overloads or a like test,
 * which skip a missing key or a value of the wrong type and so leave the default of WindowConfig
 * in place. A bad option is thus ignored rather than reported. The icon check stands apart and is
 * not called from the parsing.
 */
#include "framework/window_config.h"

#include <fmt/format.h>

namespace fw {
namespace {

// The type of `target` picks the overload and with it the JSON type that is accepted: the text
// "true" or the number 1 does not set a bool.
void read(const Json& options, const char* key, bool& target) {
    if (auto it = options.find(key); it != options.end() && it->is_boolean())
        target = it->get<bool>();
}
// Integers and fractions both pass is_number, so 800 and 800.5 are taken alike.
void read(const Json& options, const char* key, double& target) {
    if (auto it = options.find(key); it != options.end() && it->is_number())
        target = it->get<double>();
}
// Without a number the target stays empty, which keeps "not given" apart from 0.
void read(const Json& options, const char* key, std::optional<double>& target) {
    if (auto it = options.find(key); it != options.end() && it->is_number())
        target = it->get<double>();
}
void read(const Json& options, const char* key, std::optional<std::string>& target) {
    if (auto it = options.find(key); it != options.end() && it->is_string())
        target = it->get<std::string>();
}

}  // namespace

// Plain ASCII ranges are used, so the result does not depend on the locale: "main-2" passes, while
// "my window" fails at its space.
bool valid_window_label(std::string_view label) {
    if (label.empty())
        return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

Result<WindowConfig> window_config_from_json(const Json& options) {
    if (!options.is_object())
        return std::unexpected(std::string("window options must be an object"));
    WindowConfig config;
    auto label = options.find("label");
    // WindowConfig has "main" as its default label, but it is not used here: a page must name its
    // window.
    if (label == options.end() || !label->is_string())
        return std::unexpected(std::string("a window needs a label"));
    config.label = label->get<std::string>();
    if (!valid_window_label(config.label)) {
        return std::unexpected(
            std::string("Window labels can only include alphanumeric characters, `-`, `/`, `:` and `_`."));
    }
    // Written out because no read overload takes a plain string; otherwise "index.html" stays.
    if (auto url = options.find("url"); url != options.end() && url->is_string())
        config.url = url->get<std::string>();
    // The keys are camelCase and must match exactly. Fields without a line here, such as
    // `transparent` or `incognito`, keep their defaults whatever the page sends.
    read(options, "title", config.title);
    read(options, "userAgent", config.user_agent);
    read(options, "width", config.width);
    read(options, "height", config.height);
    read(options, "minWidth", config.min_width);
    read(options, "minHeight", config.min_height);
    read(options, "maxWidth", config.max_width);
    read(options, "maxHeight", config.max_height);
    read(options, "x", config.x);
    read(options, "y", config.y);
    read(options, "center", config.center);
    read(options, "resizable", config.resizable);
    read(options, "maximizable", config.maximizable);
    read(options, "minimizable", config.minimizable);
    read(options, "closable", config.closable);
    read(options, "fullscreen", config.fullscreen);
    read(options, "focus", config.focus);
    read(options, "maximized", config.maximized);
    read(options, "visible", config.visible);
    read(options, "decorations", config.decorations);
    read(options, "alwaysOnTop", config.always_on_top);
    read(options, "alwaysOnBottom", config.always_on_bottom);
    read(options, "skipTaskbar", config.skip_taskbar);
    read(options, "dragDropEnabled", config.drag_drop_enabled);
    return config;
}

Status check_window_icon(const WindowIcon& icon) {
    constexpr std::uint32_t kMaxSide = 1024;
    // The sides are limited before they are multiplied, so the largest buffer accepted is 1024 x
    // 1024 x 4 = 4194304 bytes.
    if (icon.width == 0 || icon.height == 0 || icon.width > kMaxSide || icon.height > kMaxSide)
        return std::unexpected(fmt::format("invalid icon size {}x{}", icon.width, icon.height));
    // Widening the first factor makes the whole product a size_t. A 16x16 icon needs 1024 bytes.
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.rgba.size() != expected) {
        return std::unexpected(fmt::format("icon has {} bytes of pixels, {}x{} RGBA needs {}", icon.rgba.size(),
                                           icon.width, icon.height, expected));
    }
    return {};
}

}  // namespace fw
