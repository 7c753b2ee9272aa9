// The invoke bridge of a web view: the page posts {"cmd", "payload", "bytes", "key"} as JSON text on the
// "tarnis" message channel and gets exactly one reply: the value's JSON text, or an error whose message
// is the rejection's JSON text. Replies may come from any thread; they are sent on the main thread. WebKit
// does not say which frame posted a message, so the key (given only to frames of our own origin) says it:
// a message with it is a local page's, one without it a page's that proves no origin.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::gtk {

struct WebviewWindow;

void connect_invoke_bridge(WebKitUserContentManager* content, WebviewWindow* window);

}  // namespace fw::gtk
