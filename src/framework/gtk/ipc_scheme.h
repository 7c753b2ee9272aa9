// The invoke road for large raw arguments, and for every call of a frame of another origin. A script
// message carries bytes only as a JSON array of numbers, which costs about a second for ten megabytes; a
// request body carries them as they are. The page POSTs "ipc://localhost/invoke/<cmd>" with the arguments
// as the body (raw bytes as application/octet-stream, else JSON text); the answer is 200 with the value's
// JSON text, or another status with the rejection's JSON text. The caller's window is the web view that
// made the request, and its origin the one WebKit names in the request's Origin field (the frame's address
// from its Referer field when that has the same origin): a page cannot name another. The caller is judged
// for the command before its body is read, and a body is read only up to a bound.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/app.h"

namespace fw::gtk {

class GtkBackend;

class IpcScheme {
  public:
    IpcScheme(GtkBackend& backend, AppCore& core);
    ~IpcScheme();
    IpcScheme(const IpcScheme&) = delete;
    IpcScheme& operator=(const IpcScheme&) = delete;

    // The handler of the "ipc" scheme; `self` is the IpcScheme. Nothing a request holds (a name that is not
    // UTF-8, a body of any shape) throws past it.
    static void on_request(WebKitURISchemeRequest* request, gpointer self);

  private:
    void take_request(WebKitURISchemeRequest* request);

    GtkBackend& backend_;
    AppCore& core_;
};

}  // namespace fw::gtk
