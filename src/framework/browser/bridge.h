// Browser mode of the framework: a loopback HTTP server that serves the embedded pages with the page
// API's transport replaced by HTTP, so that an ordinary browser (headless Chromium in the end-to-end
// tests) runs the real front end against the real back end. It listens on 127.0.0.1 only and is started
// only by tools that ask for it explicitly (tarnis-headless --http-bridge); the program never does.
//
// Routes: GET /__tarnis__/page-api.js (labels, transport shim, page API), GET /__tarnis__/channel-worker.js
// (the shared worker that carries every page of a browser), POST /__tarnis__/presence (the windows the
// pages on the event stream named in Tarnis-Reply-Stream show now, {"windows": [labels]}: window_presence.h),
// POST /__tarnis__/invoke (one invoke: the page
// API's message, the labels in the Tarnis-Window and Tarnis-Webview headers; the reply text with
// Tarnis-Outcome "resolve" or "reject", or, when Tarnis-Reply-Stream names an open event stream and
// Tarnis-Call the call, 202 at once and the reply later on that stream), POST /__tarnis__/invoke/<percent-
// encoded command> (the same, with the command's argument as the body, read by its content type as the
// real window's ipc scheme reads it: bytes travel as bytes), GET /__tarnis__/events (an event
// stream: a page's, by its labels, or with "scope=browser" every page's of one browser, each event with the
// label it is for; it first names itself in a "stream" message, carries the "reply" messages of the calls
// it answers, and when the bridge stops, as the program ends, a last "closed" message), GET
// /__tarnis__/asset/<percent-encoded path> (local files by the asset scheme's rules: its scope, its
// traversal check and its ranges), and every other GET the embedded files by the app scheme's rules, pages
// with the bootstrap script added.
//
// A browser allows only a few connections to one site at once, so its pages share one event stream (the
// channel worker), and a call holds its connection only while it is posted, never while it runs. What
// waits on the streams is bounded (event_hub.h), as are the invokes held on their own request; so are the
// bytes of replies still being made, which take room before they are made, and no reply larger than a
// stream's bound is sent (the call is refused with that reason).
//
// Every route needs the bridge's key (bridge_key.h): the address the bridge announces carries it once,
// and the first page load swaps it for a cookie that the pages' own requests then carry; a request with
// the key vouches for its connection, which keeps its place however many clients without it crowd in. The
// bridge listens on 127.0.0.1 and answers only to its own host name, "tarnis-<random>.localhost", so that
// the cookie reaches no other server. Requests from other sites (Origin, Sec-Fetch-Site, a Host that is not
// ours, two Origin fields) are refused, a NUL in a path is refused, and every answer says nosniff, allows
// framing by our own pages only, sends no referrer and lets pages show pictures and media only of the bridge
// itself, data:, blob:, https: and the relay's origin, never of another port of the bridge's host name (which
// the key's cookie would reach); local files are served sandboxed, so none runs as a page of ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "framework/browser/event_hub.h"
#include "framework/browser/window_presence.h"
#include "framework/context.h"
#include "framework/invoke_parts.h"
#include "framework/path_scope.h"
#include "framework/types.h"

namespace fw::browser {

// Runs one invoke of a local page as the given window and web view; `done` gets its one reply, on any thread.
// A command whose reply can be large takes `room` for it first.
using Invoker = std::function<void(const std::string& window, const std::string& webview, std::string cmd,
                                   Payload payload, std::function<void(InvokeReply)> done, ReplyRoom room)>;

// The program's windows, as browser mode follows them: a page's calls as a window that is not open are
// refused, a page whose window closes is told so (the event "tarnis://window-closed" with the titles of
// the windows still open, {"open": [titles]}), and a window whose pages went away is closed.
struct BridgeWindows {
    std::function<bool(std::string_view label)> open;
    std::function<std::vector<std::string>()> open_titles;
    PresenceActions presence;
};

struct BridgeOptions {
    std::uint16_t port = 0;  // 0: the system picks one
    // The name the bridge is served under, "tarnis-<random>.localhost"; a fresh one when unset.
    std::optional<std::string> host_name;
    std::shared_ptr<const FileProvider> files;
    std::optional<std::string> csp;
    // Addresses whose origins the pages may show pictures and media of (the relay's), beside the bridge's
    // own, data:, blob: and https: ones.
    std::vector<std::string> media_origins;
    std::vector<std::string> page_scripts;
    // The local files the pages may show; the asset route refuses everything when unset.
    std::optional<PathScope> asset_scope;
    Invoker invoke;
    // The window a page at this request path belongs to, when its address does not name one with
    // "?window=label"; "main" when unset.
    std::function<std::string(std::string_view path)> window_for_path;
    EventHubLimits event_limits;
    // Unset: every label is taken for an open window and none is closed (the bridge alone, in tests).
    std::optional<BridgeWindows> windows;
    // How long a window stays once no page shows it: a reload comes back within it.
    std::chrono::milliseconds presence_grace{5000};
    // The long texts pages send in parts: each page's (window and web view) share, and how long one waits.
    InvokePartsLimits parts_limits = kBridgeParts;
};

class Bridge {
  public:
    static Result<std::unique_ptr<Bridge>> start(BridgeOptions options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    std::uint16_t port() const;
    // "http://tarnis-<random>.localhost:PORT"
    std::string origin() const;
    // The address to announce: the origin's start page with the key, "http://tarnis-….localhost:PORT/?tarnis-key=…".
    std::string address() const;

    // Sends an event to every connected page, or to those of one window or web-view label.
    void deliver(std::string_view label, std::string_view event, const std::string& payload_json);

    // A window was made or closed by the program: a page of a closed one is told, and takes no further calls.
    void window_changed(std::string_view label, bool open);
    // The same, for a caller that may outlive the bridge.
    std::function<void(std::string_view label, bool open)> window_listener() const;

    // Ends every event stream, each with a last "closed" message that tells its pages the program has ended
    // (a page that does not read it is waited for a moment at most), and stops serving.
    void stop();

    struct State;
    explicit Bridge(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

}  // namespace fw::browser
