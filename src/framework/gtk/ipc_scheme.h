// The invoke road for large raw arguments. A script message carries bytes only as a JSON array of
// numbers, which costs about a second for ten megabytes; a request body carries them as they are. The
// page POSTs "ipc://localhost/invoke/<cmd>" with the arguments as the body (raw bytes as
// application/octet-stream, else JSON text) and the process's invoke key in the "Tarnis-Invoke-Key"
// header; the answer is 200 with the value's JSON text, or another status with the rejection's JSON
// text. The caller's window and origin always come from the web view that made the request, so this
// road admits exactly what the script-message road admits.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/app.h"

namespace fw::gtk {

class GtkBackend;

class IpcScheme {
  public:
    IpcScheme(GtkBackend& backend, AppCore& core);
    ~IpcScheme();
    IpcScheme(const IpcScheme&) = delete;
    IpcScheme& operator=(const IpcScheme&) = delete;

    // A random secret of this process; the page API of our own web views sends it with every request.
    const std::string& key() const { return key_; }

    // The handler of the "ipc" scheme; `self` is the IpcScheme.
    static void on_request(WebKitURISchemeRequest* request, gpointer self);

  private:
    GtkBackend& backend_;
    AppCore& core_;
    std::string key_;
};

}  // namespace fw::gtk
