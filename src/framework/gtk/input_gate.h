// A web view's keys and clicks in the order the user made them (InputOrder): the marker key that follows
// the keys handed to the page, the page's word that it took them and the clicks, the questions that show
// it running, and the held events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "framework/gtk/gobject.h"
#include "framework/input_order.h"

namespace fw::gtk {

class InputGate {
  public:
    // Watches `view`'s key and pointer events and its menu requests, and puts into every frame of its pages
    // a listener of its own that tells the gate of each key and mouse button the frame takes (`content`
    // carries it).
    InputGate(WebKitWebView* view, WebKitUserContentManager* content);
    ~InputGate();
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // The page is going (a load starts, its process ended): a marker sent to it may never be answered.
    void page_gone();

    // An end is near: true when the page has taken every key and click handed to it; otherwise `settled`
    // runs once it has (InputOrder::settle), however long that takes: the caller bounds its own wait.
    bool settle(std::function<void()> settled);

    // Called from the view's and the channel's signals, and when the page answers a question.
    gboolean on_key(GdkEventKey* event);
    gboolean on_pointer(GdkEvent* event);
    void on_menu_asked();
    void on_frame_word(std::string_view word);
    void on_answer();

  private:
    // A key event handed to the view, as the view hands it back.
    struct HandedKey {
        GdkEventType type;
        guint32 time;
        guint16 code;
        guint state;
        bool operator==(const HandedKey&) const = default;
    };
    // The keys handed over that the view may still hand back, oldest first: at most as many as a page
    // stopped for minutes has yet to take.
    static constexpr size_t kHandedKept = 4096;

    void handed_over(const GdkEventKey& event);
    bool handed_back(const GdkEventKey& event);
    bool send_marker();
    void ask_page();
    void deliver(GdkEvent* event);

    WebKitWebView* view_;                // weak: null once the view is gone
    WebKitUserContentManager* content_;  // weak, likewise
    InputOrder order_;
    bool delivering_ = false;
    // The pause before the next question, and the question out; cancelled when the gate goes.
    guint question_source_ = 0;
    GPtr<GCancellable> questions_;
    std::chrono::steady_clock::time_point held_since_{};
    std::deque<HandedKey> handed_;
};

}  // namespace fw::gtk
