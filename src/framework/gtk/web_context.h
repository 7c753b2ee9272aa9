// The one WebKit web context of the process: website data, the app, asset and ipc schemes (secure and
// CORS-enabled), the media server the pages' players read local files from, and the settings every web
// view shares.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/gobject.h"
#include "framework/media_server.h"
#include "framework/path_scope.h"
#include "framework/schemes/scheme_response.h"

namespace fw::gtk {

class GtkBackend;
class IpcScheme;

class WebContext {
  public:
    WebContext(GtkBackend& backend, AppCore& core);
    ~WebContext();
    WebKitWebContext* get() const { return context_.get(); }
    // A random secret of this process that only frames of our own origin are given: their script messages
    // carry it, and a message without it is from a frame of another origin.
    const std::string& own_frame_key() const { return own_frame_key_; }
    // Where the pages' players get local files ("http://127.0.0.1:PORT/<secret>/", one per port); none when
    // the media server could not start (video and audio then fall back to the asset scheme, and do not play).
    // Only frames of our own origin are given them.
    std::vector<std::string> media_bases() const { return media_ ? media_->bases() : std::vector<std::string>(); }

  private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);

    GtkBackend& backend_;
    AppCore& core_;
    PathScope asset_scope_;
    const std::string own_frame_key_;
    std::unique_ptr<MediaServer> media_;
    std::unique_ptr<IpcScheme> ipc_;  // outlives the web context, whose requests point to it
    GPtr<WebKitWebContext> context_;
};

// Sends a scheme answer from any thread: its body becomes a stream here, the answer goes out on the main
// thread, where the request is let go too.
void answer_scheme_request(GtkBackend& backend, MainPtr<WebKitURISchemeRequest> request, SchemeResponse response);

// "app://localhost" for pages of the app scheme, else the page's scheme, host and port.
std::string page_origin(const char* page_uri);
bool is_local_page(const char* page_uri);
// The calling frame of a request WebKit made for it, from the request's Origin and Referer fields: local
// for our own origin, else remote with the frame's address (its origin alone when the Referer is missing
// or of another origin).
Origin frame_origin(std::string_view origin_field, const char* referer);

}  // namespace fw::gtk
