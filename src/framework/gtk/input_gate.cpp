#include "framework/gtk/input_gate.h"

#include <string_view>

#include "core/log.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/log_target.h"

namespace fw::gtk {
namespace {

// The page API answers on this channel: "marker" when the marker key reached the page, "key" for every
// other key, which shows the page is still taking the keys ahead of the marker.
constexpr const char* kInputChannel = "tarnisInput";
// A key no keyboard has, held with every modifier: the page reads it as "Unidentified" with all four
// modifier flags set, and the page API swallows it.
constexpr guint kMarkerKey = GDK_KEY_F35;
constexpr guint kMarkerState = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_META_MASK;
// How long a held click waits with no key reaching the page before it goes on regardless: the marker
// was lost (a page that never ran the page API, a dialog of the engine's own took the key).
constexpr guint kPageSilenceMs = 3000;

using GdkEventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

gboolean on_key_event(GtkWidget*, GdkEventKey* event, gpointer gate) {
    return static_cast<InputGate*>(gate)->on_key(event);
}

gboolean on_pointer_event(GtkWidget*, GdkEvent* event, gpointer gate) {
    return static_cast<InputGate*>(gate)->on_pointer(event);
}

void on_input_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer gate) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    GText text(jsc_value_to_string(value));
    static_cast<InputGate*>(gate)->on_page_word(std::string_view(text.get()) == "marker");
}

}  // namespace

InputGate::InputGate(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(view), content_(content), order_([this] { return send_marker(); }) {
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_add_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_event), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key_event), this);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
        g_signal_connect(view_, signal, G_CALLBACK(on_pointer_event), this);
    g_signal_connect(content_, "script-message-received::tarnisInput", G_CALLBACK(on_input_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, kInputChannel);
}

InputGate::~InputGate() {
    stop_waiting();
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_remove_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    }
}

void InputGate::page_gone() {
    stop_waiting();
    order_.release();
}

gboolean InputGate::on_key(GdkEventKey* event) {
    if (event->keyval != kMarkerKey)
        order_.key_sent();
    return FALSE;
}

gboolean InputGate::on_pointer(GdkEvent* event) {
    if (delivering_)
        return FALSE;
    const GdkEventType type = gdk_event_get_event_type(event);
    // The web view counts clicks from the plain presses themselves when a held press goes on later; the
    // double-press event GDK adds after it would count once more.
    if (type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS)
        return order_.holding();
    const bool button = type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE;
    if (!button && !order_.holding())
        return FALSE;
    auto copy = std::shared_ptr<GdkEvent>(gdk_event_copy(event), gdk_event_free);
    const bool go_on = order_.pointer(button ? InputOrder::Pointer::Button : InputOrder::Pointer::Other,
                                      [this, copy] { deliver(copy.get()); });
    return go_on ? FALSE : TRUE;
}

void InputGate::on_page_word(bool marker) {
    if (marker) {
        stop_waiting();
        order_.marker_taken();
    } else if (order_.holding()) {
        wait_for_page();
    }
}

bool InputGate::send_marker() {
    if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_)))
        return false;
    GtkWidget* widget = GTK_WIDGET(view_);
    GdkEventPtr marker(gdk_event_new(GDK_KEY_PRESS), gdk_event_free);
    marker->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    marker->key.send_event = TRUE;
    marker->key.time = gtk_get_current_event_time();
    marker->key.keyval = kMarkerKey;
    marker->key.state = kMarkerState;
    gdk_event_set_device(marker.get(),
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
    gtk_widget_event(widget, marker.get());
    wait_for_page();
    return true;
}

void InputGate::deliver(GdkEvent* event) {
    if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_)))
        return;
    delivering_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    delivering_ = false;
}

void InputGate::wait_for_page() {
    stop_waiting();
    wait_source_ = g_timeout_add(
        kPageSilenceMs,
        [](gpointer data) -> gboolean {
            auto* gate = static_cast<InputGate*>(data);
            gate->wait_source_ = 0;
            LOG_WARN(kLogTarget, "no key reached the page for {} ms while a click waited for them; the click goes on",
                     kPageSilenceMs);
            gate->order_.release();
            return G_SOURCE_REMOVE;
        },
        this);
}

void InputGate::stop_waiting() {
    if (wait_source_)
        g_source_remove(std::exchange(wait_source_, 0));
}

}  // namespace fw::gtk
