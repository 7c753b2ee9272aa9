// The invoke bridge of a web view: the page posts {"cmd", "payload", "bytes", "key"} as JSON text on the
// "tarnis" message channel and gets exactly one reply, an error whose message is "=" and the value's JSON
// text, or the rejection's JSON text. Replies may come from any thread; they are sent on the main thread. WebKit
// does not say which frame posted a message, so the key (given only to frames of our own origin) says it:
// a message with it is a local page's, one without it a page's that proves no origin. The key is the
// message's last member, looked at before the rest is read, so that a large message without it costs
// nothing. {"cmd", "part", "key"} is a piece of a long text for the command (invoke_parts.h), and "parts"
// beside a call names the texts it takes.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::gtk {

struct WebviewWindow;

void connect_invoke_bridge(WebKitUserContentManager* content, WebviewWindow* window);

}  // namespace fw::gtk
