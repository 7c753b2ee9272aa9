// The one WebKit web context of the process: website data, the app and asset schemes (secure and
// CORS-enabled), and the settings every web view shares.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "framework/app.h"
#include "framework/gtk/gobject.h"
#include "framework/path_scope.h"

namespace fw::gtk {

class GtkBackend;

class WebContext {
  public:
    WebContext(GtkBackend& backend, AppCore& core);
    WebKitWebContext* get() const { return context_.get(); }

  private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);

    GtkBackend& backend_;
    AppCore& core_;
    PathScope asset_scope_;
    GPtr<WebKitWebContext> context_;
};

// "app://localhost" for pages of the app scheme, else the page's scheme, host and port.
std::string page_origin(const char* page_uri);
bool is_local_page(const char* page_uri);

}  // namespace fw::gtk
