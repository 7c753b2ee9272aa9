/*
 * Builds the sidecar page address and handles its window. A caller tries retitle_open_window first
 * and creates a window only when that returns false.
 */
#include "sidecar/window.h"

#include <fmt/format.h>

#include "core/text.h"
#include "sidecar/settings.h"

namespace sidecar {

std::string sidecar_page_url(std::uint16_t port, std::string_view brand) {
    auto url = sidecar_origin(port) + "/";
    // Encoding keeps characters such as "&" in a brand from splitting the query.
    if (!brand.empty())
        url += "?" + text::form_urlencode({{"brand", brand}});
    return url;
}

bool retitle_open_window(const fw::AppHandle& app, std::string_view label, const std::string& title) {
    auto window = app.window(label);
    if (!window)
        return false;
    (void)window->set_title(title);
    (void)window->set_focus();
    // True means the window exists, even if neither change took effect.
    return true;
}

Status open_sidecar_window(const fw::AppHandle& app, const fw::WindowConfig& config) {
    auto window = app.create_window(config);
    if (!window)
        return std::unexpected(fmt::format("创建窗口失败: {}", window.error()));
    (void)window->set_focus();
    return {};
}

}  // namespace sidecar
