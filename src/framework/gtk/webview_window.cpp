#include "framework/gtk/webview_window.h"

#include "core/log.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/invoke_bridge.h"
#include "framework/gtk/log_target.h"
#include "framework/gtk/page_menu.h"
#include "framework/gtk/shader_cache.h"
#include "framework/gtk/web_context.h"
#include "framework/invoke_parts.h"
#include "framework/page_api.h"
#include "framework/schemes/app_scheme.h"
#include "platform/paths.h"

namespace fw::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED && window->input)
        window->input->page_gone();
    PageLoad load{event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished, uri ? uri : ""};
    Origin origin = is_local_page(uri) ? Origin::Local() : Origin::Remote(load.url);
    window->backend->core->on_page_load(Webview{window->label, window->label, origin}, load);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        window->press_button = event->button;
        window->press_root_x = event->x_root;
        window->press_root_y = event->y_root;
        window->press_time = event->time;
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<WebviewWindow*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void on_map(GtkWidget*, gpointer data) {
    LOG_INFO(kLogTarget, "window `{}` shown", static_cast<WebviewWindow*>(data)->label);
}

// The window manager's close (Alt+F4, a taskbar's close): the page writes what it holds first, and may keep
// the window to ask the user; the window goes once it has (or the wait's bound has passed).
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    if (window->closing)
        return FALSE;
    if (window->close_asked)
        return TRUE;
    window->close_asked = true;
    GtkBackend* backend = window->backend;
    backend->core->on_close_requested(window->label, true, [backend, label = window->label](bool close) {
        auto* asked = backend->find(label);
        if (!asked)
            return;
        asked->close_asked = false;
        if (close)
            (void)apply_window_op(*asked, WindowOp::Close);
    });
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    window->window = nullptr;
    window->backend->window_destroyed(window->label);  // may free `window`
}

// Pages may not open windows of their own; external links go through the opener instead.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// The web view's own menu offers no navigation (drop_navigation); one left empty is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    const bool left = drop_navigation(menu);
    LOG_DEBUG(kLogTarget, "window `{}`: its menu without navigation offers {} items{}",
              static_cast<WebviewWindow*>(data)->label, webkit_context_menu_get_n_items(menu),
              left ? "" : ", so it is not shown");
    return left ? FALSE : TRUE;
}

// A page whose web process ended again this soon after it was loaded again is not loaded by itself once more.
constexpr std::chrono::seconds kReloadSpacing{60};
// Less room than this on the disk of the data or cache folder is a full disk to the user.
constexpr std::uint64_t kFullDiskBytes = 4u << 20;

struct ReloadAsk {
    GtkBackend* backend;
    std::string label;
};

void on_reload_answer(GtkDialog* dialog, gint response, gpointer data) {
    const auto* ask = static_cast<ReloadAsk*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        if (auto* window = ask->backend->find(ask->label)) {
            window->reloaded_after_crash = std::chrono::steady_clock::now();
            webkit_web_view_reload(window->view);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `ask`
}

// The page could not be shown again: a plain message over its window says so, naming a full disk where
// that is the cause, and loads it again when asked.
void ask_to_reload(WebviewWindow& window) {
    const auto& paths = window.backend->core->paths;
    bool disk_full = false;
    for (const auto& folder : {paths.app_local_data, platform::cache_home()}) {
        auto room = room_on_disk_of(folder);
        disk_full = disk_full || (room && *room < kFullDiskBytes);
    }
    const char* headline = disk_full ? "磁盘已满，页面没能显示。请腾出一些空间后点“重新加载”。"
                                     : "页面意外停止了，没能再显示。可以点“重新加载”再试一次。";
    GtkWidget* dialog = gtk_message_dialog_new(window.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", headline);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE, "重新加载", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_title(GTK_WINDOW(dialog), disk_full ? "磁盘已满" : "页面没能显示");
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_reload_answer), new ReloadAsk{window.backend, window.label},
        [](gpointer data, GClosure*) { delete static_cast<ReloadAsk*>(data); }, GConnectFlags{});
    gtk_widget_show(dialog);
}

// A page whose web process ended shows nothing, whatever the user does: it is loaded again at once (a
// full disk that ended it may have room again, and its state is gone anyway); when it ends again soon
// after, the user is asked instead, so that a page that cannot live is not loaded again and again.
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    LOG_ERROR(kLogTarget, "the web process of window `{}` ended ({})", window->label,
              reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                   : "ended by the program");
    if (window->input)
        window->input->page_gone();
    // No page is left to answer before an end.
    window->backend->core->exit_saves.page_gone(window->label);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return FALSE;
    const auto now = std::chrono::steady_clock::now();
    if (window->reloaded_after_crash && now - *window->reloaded_after_crash < kReloadSpacing) {
        LOG_WARN(kLogTarget, "window `{}`: its page ended again soon after it was loaded again; asking the user",
                 window->label);
        ask_to_reload(*window);
        return FALSE;
    }
    window->reloaded_after_crash = now;
    LOG_WARN(kLogTarget, "window `{}`: loading its page again", window->label);
    webkit_web_view_reload(view);
    return FALSE;
}

// The pixels are copied into the pixbuf, which the window keeps.
void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// The desks record their 3D canvas as MP4: canvas capture streams and the media recorder must be on,
// whatever the engine's defaults of the day are.
void enable_canvas_recording(WebKitSettings* settings) {
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "MediaRecorder")
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

std::string window_url(std::string_view url) {
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    bool has_scheme =
        colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash);
    if (has_scheme)
        return std::string(url);
    std::string out(kAppOrigin);
    if (!url.starts_with('/'))
        out += '/';
    out += url;
    return out;
}

std::unique_ptr<WebviewWindow> open_webview_window(GtkBackend& backend, WebContext& context,
                                                   const WindowConfig& config) {
    auto window = std::make_unique<WebviewWindow>();
    window->backend = &backend;
    window->label = config.label;
    window->own_frame_key = context.own_frame_key();

    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const auto add_start_script = [&](const std::string& text, WebKitUserContentInjectedFrames frames,
                                      const char* const* allow, const char* const* block) {
        WebKitUserScript* script =
            webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, block);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    };
    // The page API in every frame. WebKit matches each frame's own address, so only frames of our own
    // origin get the key and the media server's address; a frame of another origin, in whatever window,
    // calls as what it is. The extra scripts (a test driver) go to the top frame only, after it.
    const std::string own_pages = std::string(kAppOrigin) + "/*";
    const char* const own[] = {own_pages.c_str(), nullptr};
    add_start_script(page_script_for(config.label, config.label, window->own_frame_key, context.media_bases(),
                                     kWindowParts.file_bytes),
                     WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, own, nullptr);
    add_start_script(page_script_for(config.label, config.label), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr, own);
    for (const auto& extra : backend.options().extra_page_scripts)
        add_start_script(extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr, nullptr);
    connect_invoke_bridge(content.get(), window.get());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    window->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, backend.options().console_to_stdout);
    enable_canvas_recording(settings);
    if (config.user_agent)
        webkit_settings_set_user_agent(settings, config.user_agent->c_str());

    auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    window->window = gtk_window;
    gtk_window_set_title(gtk_window, config.title.value_or("Tarnis Vastrel").c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
    apply_size_limits(gtk_window, config);
    if (config.icon)
        apply_icon(gtk_window, *config.icon);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, config.focusable);
    gtk_window_set_focus_on_map(gtk_window, config.focus);
    if (config.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (config.x && config.y)
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    if (config.maximized)
        gtk_window_maximize(gtk_window);
    if (config.fullscreen)
        gtk_window_fullscreen(gtk_window);
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));

    // Before the other handlers of the view's events, which see a held click when it goes on.
    if (!config.javascript_disabled)
        window->input = std::make_unique<InputGate>(view, content.get());
    auto* raw = window.get();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), raw);
    g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), raw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
    g_signal_connect(gtk_window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(gtk_window, "map", G_CALLBACK(on_map), raw);
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), raw);

    std::string url = window_url(config.url);
    LOG_DEBUG(kLogTarget, "window `{}` loads {}", config.label, url);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible)
        gtk_widget_show(GTK_WIDGET(gtk_window));
    return window;
}

Status apply_window_op(WebviewWindow& window, WindowOp op) {
    GtkWindow* gtk_window = window.window;
    if (!gtk_window)
        return std::unexpected(std::string("window not found"));
    switch (op) {
        case WindowOp::Show:
            gtk_widget_show(GTK_WIDGET(gtk_window));
            break;
        case WindowOp::Hide:
            gtk_widget_hide(GTK_WIDGET(gtk_window));
            break;
        case WindowOp::SetFocus:
            // Presenting also maps a hidden window; focusing a hidden one is left to its next show.
            if (gtk_widget_get_visible(GTK_WIDGET(gtk_window)))
                gtk_window_present(gtk_window);
            break;
        case WindowOp::Close:
            window.closing = true;
            gtk_window_close(gtk_window);
            break;
        case WindowOp::Minimize:
            gtk_window_iconify(gtk_window);
            break;
        case WindowOp::Maximize:
            gtk_window_maximize(gtk_window);
            break;
        case WindowOp::Unmaximize:
            gtk_window_unmaximize(gtk_window);
            break;
        case WindowOp::StartDragging: {
            if (window.press_button == 0)
                return std::unexpected(std::string("no pointer press to drag the window with"));
            gtk_window_begin_move_drag(gtk_window, static_cast<gint>(window.press_button),
                                       static_cast<gint>(window.press_root_x), static_cast<gint>(window.press_root_y),
                                       window.press_time);
            break;
        }
    }
    return {};
}

bool query_window(const WebviewWindow& window, WindowQuery query) {
    GtkWindow* gtk_window = window.window;
    if (!gtk_window)
        return false;
    switch (query) {
        case WindowQuery::IsVisible:
            return gtk_widget_get_visible(GTK_WIDGET(gtk_window));
        case WindowQuery::IsMaximized:
            return gtk_window_is_maximized(gtk_window);
        case WindowQuery::IsMinimized:
            return window.minimized;
        case WindowQuery::IsFocused:
            return gtk_window_is_active(gtk_window);
    }
    return false;
}

}  // namespace fw::gtk
