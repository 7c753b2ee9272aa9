#include "sidecar/window.h"

#include <fmt/format.h>

namespace sidecar {

std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                     c == '-' || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string sidecar_page_url(std::uint16_t port, std::string_view brand) {
    auto url = fmt::format("http://127.0.0.1:{}/", port);
    if (!brand.empty())
        url += "?brand=" + form_urlencode(brand);
    return url;
}

bool retitle_open_window(const fw::AppHandle& app, std::string_view label, const std::string& title) {
    auto window = app.window(label);
    if (!window)
        return false;
    (void)window->set_title(title);
    (void)window->set_focus();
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
