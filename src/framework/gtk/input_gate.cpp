#include "framework/gtk/input_gate.h"

#include <algorithm>

#include "core/log.h"
#include "framework/gtk/log_target.h"

namespace fw::gtk {
namespace {

// The gate's listener runs in every frame in a script world of its own, apart from the page's scripts: a
// page, or a frame of another origin, can neither reach its channel nor stop it from hearing a key, so
// only keys a frame really took are told, the marker by the frame it went to.
constexpr const char* kInputWorld = "tarnis-input";
constexpr const char* kInputChannel = "tarnisInput";
// It says "marker" when the marker key reached its frame (and swallows it), "key" for every other key
// press or release the frame takes, and "button" for every press or release of the pointer: told by the
// pointer events, which reach a disabled control as well and come whatever a page's own listener does
// (one that prevents pointerdown's default keeps the mousedown from coming). A press or release while
// the page holds another button down comes as a pointermove that names its button.
constexpr const char* kInputListener = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnisInput;
  if (!channel) return;
  const button = (event) => {
    if (event.isTrusted && (event.type !== 'pointermove' || event.button !== -1)) channel.postMessage('button');
  };
  const taken = (event) => {
    if (!event.isTrusted) return;
    const marker = event.type === 'keydown' && event.key === 'Unidentified' && event.keyCode === 0 &&
      event.ctrlKey && event.altKey && event.shiftKey && event.metaKey;
    if (marker) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
    channel.postMessage(marker ? 'marker' : 'key');
  };
  window.addEventListener('keydown', taken, true);
  window.addEventListener('keyup', taken, true);
  window.addEventListener('pointerdown', button, true);
  window.addEventListener('pointerup', button, true);
  window.addEventListener('pointermove', button, true);
})();)js";
// A key no keyboard has, held with every modifier: the page reads it as "Unidentified" with all four
// modifier flags set.
constexpr guint kMarkerKey = GDK_KEY_F35;
constexpr guint kMarkerState = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_META_MASK;
// The pause between one answer and the next question, which keeps the asking light.
constexpr guint kQuestionPauseMs = 150;

using GdkEventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

auto elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

gboolean on_key_event(GtkWidget*, GdkEventKey* event, gpointer gate) {
    return static_cast<InputGate*>(gate)->on_key(event);
}

gboolean on_pointer_event(GtkWidget*, GdkEvent* event, gpointer gate) {
    return static_cast<InputGate*>(gate)->on_pointer(event);
}

gboolean on_menu_event(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer gate) {
    static_cast<InputGate*>(gate)->on_menu_asked();
    return FALSE;
}

void on_input_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer gate) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    GText text(jsc_value_to_string(value));
    static_cast<InputGate*>(gate)->on_frame_word(text.get());
}

// Any answer shows the page's process running, a failed one too; only a question the gate withdrew (it
// is going) is none.
void on_question_answered(GObject* view, GAsyncResult* result, gpointer gate) {
    GError* raw = nullptr;
    GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    static_cast<InputGate*>(gate)->on_answer();
}

}  // namespace

InputGate::InputGate(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(view),
      content_(content),
      order_([this] { return send_marker(); }, [this] { ask_page(); }),
      questions_(g_cancellable_new()) {
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_add_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_event), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key_event), this);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
        g_signal_connect(view_, signal, G_CALLBACK(on_pointer_event), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_menu_event), this);
    WebKitUserScript* listener =
        webkit_user_script_new_for_world(kInputListener, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, listener);
    webkit_user_script_unref(listener);
    g_signal_connect(content_, "script-message-received::tarnisInput", G_CALLBACK(on_input_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kInputChannel, kInputWorld);
}

InputGate::~InputGate() {
    g_cancellable_cancel(questions_.get());
    if (question_source_)
        g_source_remove(question_source_);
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
    if (order_.holding())
        LOG_DEBUG(kLogTarget, "the page went while a click waited for its keys; the click goes on");
    order_.release();
}

bool InputGate::settle(std::function<void()> settled) {
    return order_.settle(std::move(settled));
}

// A key that comes after a press or release the page has not taken yet waits for it (InputOrder), so it
// reaches the field that click chose.
gboolean InputGate::on_key(GdkEventKey* event) {
    if (delivering_ || event->keyval == kMarkerKey || handed_back(*event))
        return FALSE;
    auto copy = std::shared_ptr<GdkEvent>(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), gdk_event_free);
    const bool was_holding = order_.holding();
    if (order_.key([this, copy] {
            handed_over(copy->key);
            deliver(copy.get());
        })) {
        handed_over(*event);
        return FALSE;
    }
    if (!was_holding) {
        held_since_ = std::chrono::steady_clock::now();
        LOG_DEBUG(kLogTarget, "keys wait for the click made before them");
    }
    return TRUE;
}

void InputGate::handed_over(const GdkEventKey& event) {
    handed_.push_back({event.type, event.time, event.hardware_keycode, event.state});
    if (handed_.size() > kHandedKept)
        handed_.pop_front();
}

// The web view hands a key its page did not use (a key release, a modifier, a key no field takes) back
// through its own signal, on to the window, and lets the next key it sees go by the page, taking it for
// that one: held, the key handed back would make the view pass over the key delivered before it. So it
// goes straight on, as what the page made of it. The page answers its keys in the order they came, so the
// keys handed over before it will not come back.
bool InputGate::handed_back(const GdkEventKey& event) {
    const HandedKey key{event.type, event.time, event.hardware_keycode, event.state};
    const auto found = std::find(handed_.begin(), handed_.end(), key);
    if (found == handed_.end())
        return false;
    handed_.erase(handed_.begin(), found + 1);
    return true;
}

// The click is held here (InputOrder tells the rule): a button event that comes after keys handed to the
// page waits behind a marker key until the frame the keys went to takes it, however long the page takes;
// only a page seen running that takes nothing for InputOrder::kMarkerLost lets it go without. Nothing a
// frame says can hold a click or a key: only the window's own events do, and a frame's word only lets
// them go sooner.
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
    const bool was_holding = order_.holding();
    const bool go_on = order_.pointer(button ? InputOrder::Pointer::Button : InputOrder::Pointer::Other,
                                      [this, copy] { deliver(copy.get()); });
    if (!go_on && !was_holding) {
        held_since_ = std::chrono::steady_clock::now();
        LOG_DEBUG(kLogTarget, "a click waits for the keys typed before it");
    }
    return go_on ? FALSE : TRUE;
}

// The view asks for its menu (shown or not) on a right-click's press: the page drops the release after it
// (and holds that button down since), so waiting for its word would hold the next key for
// InputOrder::kMarkerLost.
void InputGate::on_menu_asked() {
    order_.buttons_dropped();
}

void InputGate::on_frame_word(std::string_view word) {
    if (word == "marker") {
        if (order_.holding())
            LOG_DEBUG(kLogTarget, "the page took the keys typed before the click in {} ms; the click goes on",
                      elapsed_ms(held_since_));
        order_.marker_taken();
    } else if (word == "key") {
        order_.key_taken();
    } else if (word == "button") {
        order_.button_taken();
    }
}

void InputGate::on_answer() {
    if (order_.page_answered(std::chrono::steady_clock::now()))
        LOG_WARN(kLogTarget,
                 "the page ran for {} ms without taking what held input waited for, {} ms; the input goes on",
                 InputOrder::kMarkerLost.count(), elapsed_ms(held_since_));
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
    return true;
}

// The question is the least script there is, run in the gate's own world of the top frame: its answer
// comes once the page's process has dealt with everything sent to it before.
void InputGate::ask_page() {
    question_source_ = g_timeout_add(
        kQuestionPauseMs,
        [](gpointer data) -> gboolean {
            auto* gate = static_cast<InputGate*>(data);
            gate->question_source_ = 0;
            if (!gate->view_) {
                gate->page_gone();
                return G_SOURCE_REMOVE;
            }
            webkit_web_view_evaluate_javascript(gate->view_, "0", -1, kInputWorld, nullptr, gate->questions_.get(),
                                                on_question_answered, gate);
            return G_SOURCE_REMOVE;
        },
        this);
}

void InputGate::deliver(GdkEvent* event) {
    if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_)))
        return;
    delivering_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    delivering_ = false;
}

}  // namespace fw::gtk
