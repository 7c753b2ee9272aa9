// One window with its web view: built from a window entry, with the signals that feed the framework
// (page loads, invokes, destruction) and the window operations.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/gtk/input_gate.h"

namespace fw::gtk {

class GtkBackend;
class WebContext;

struct WebviewWindow {
    GtkBackend* backend = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK until destroyed
    WebKitWebView* view = nullptr;
    // The secret only frames of our own origin are given (WebContext::own_frame_key).
    std::string own_frame_key;
    bool minimized = false;
    // The last pointer press in the page, which a frameless window's drag starts from.
    guint press_button = 0;
    gdouble press_root_x = 0, press_root_y = 0;
    guint32 press_time = 0;
    // Keeps clicks behind the keys typed before them; none where the page runs no scripts.
    std::unique_ptr<InputGate> input;
    // The window manager asked to close it and its page is writing what it holds; the program's own close
    // (WindowOp::Close) goes without asking.
    bool close_asked = false;
    bool closing = false;
    // When the page was last loaded again by itself after its web process ended.
    std::optional<std::chrono::steady_clock::time_point> reloaded_after_crash;
};

// The address a window entry's url stands for: app-scheme paths become "app://localhost/...".
std::string window_url(std::string_view url);

// Creates the window and starts loading its page. The window is destroyed through GTK.
std::unique_ptr<WebviewWindow> open_webview_window(GtkBackend& backend, WebContext& context,
                                                   const WindowConfig& config);

Status apply_window_op(WebviewWindow& window, WindowOp op);
bool query_window(const WebviewWindow& window, WindowQuery query);

}  // namespace fw::gtk
