// A web view's keys and clicks in the order the user made them (InputOrder): the marker key that follows
// the keys handed to the page, the page's word that it took it, and the held pointer events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "framework/input_order.h"

namespace fw::gtk {

class InputGate {
  public:
    // Watches `view`'s key and pointer events and `content`'s channel for the page's word. The view's
    // page must run the page API, whose listener answers the marker.
    InputGate(WebKitWebView* view, WebKitUserContentManager* content);
    ~InputGate();
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // The page is going (a load starts, its process ended): a marker sent to it may never be answered.
    void page_gone();

    // Called from the view's and the channel's signals.
    gboolean on_key(GdkEventKey* event);
    gboolean on_pointer(GdkEvent* event);
    void on_page_word(bool marker);

  private:
    bool send_marker();
    void deliver(GdkEvent* event);
    void wait_for_page();
    void stop_waiting();

    WebKitWebView* view_;                // weak: null once the view is gone
    WebKitUserContentManager* content_;  // weak, likewise
    InputOrder order_;
    bool delivering_ = false;
    guint wait_source_ = 0;
};

}  // namespace fw::gtk
