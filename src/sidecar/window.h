// The sidecar windows: an open one is retitled and focused; a new one loads the sidecar's page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/app.h"

namespace sidecar {

// "http://127.0.0.1:{port}/", followed by "?brand=" and the form-encoded brand when the brand is not empty.
std::string sidecar_page_url(std::uint16_t port, std::string_view brand);

// When the window is open: sets its title and gives it the focus (failures of either are ignored) and
// returns true. False when there is no such window.
bool retitle_open_window(const fw::AppHandle& app, std::string_view label, const std::string& title);

// Builds the window and gives it the focus (a refused focus is ignored); "创建窗口失败: {}" when the
// framework refuses the window.
Status open_sidecar_window(const fw::AppHandle& app, const fw::WindowConfig& config);

}  // namespace sidecar
