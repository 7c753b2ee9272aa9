// The real-window back end: GTK 3 windows, each with one WebKitGTK web view, the app and asset
// schemes, the invoke bridge and event delivery. Every GTK and WebKit call runs on the main thread;
// the Backend methods may be called from any thread and are carried there.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/invoke_parts.h"
#include "framework/path_scope.h"

namespace fw::gtk {

struct GtkOptions {
    // Keep no web storage on disk (tests and benchmarks must not share it).
    bool ephemeral_storage = false;
    // Copy the pages' console messages to standard output.
    bool console_to_stdout = false;
    // Scripts added to every page at document start after the page API (the end-to-end driver).
    std::vector<std::string> extra_page_scripts;
};

// Opens the display. Fails with a text that says how to run without one.
Status initialize(int& argc, char**& argv);

struct WebviewWindow;
class WebContext;
class GtkDialogHost;
class GioOpenerHost;

class GtkBackend : public Backend {
  public:
    explicit GtkBackend(GtkOptions options = {});
    ~GtkBackend() override;

    void run_loop(std::function<void()> on_start) override;
    bool post(std::function<void()> fn) override;
    void quit() override;
    bool on_main_thread() const override;
    // Runs `release` at once on the main thread, else posts it there. WebKit's objects are released only on
    // the main thread; this is the road of a last release that may come on any thread. Once the loop has
    // ended it never runs, and what it would release is left to the process end.
    void release_on_main(std::function<void()> release);

    Status create_window(const WindowConfig& config) override;
    Status window_op(std::string_view label, WindowOp op) override;
    Status set_window_title(std::string_view label, const std::string& title) override;
    Result<bool> window_query(std::string_view label, WindowQuery query) override;
    std::vector<std::string> window_labels() const override;
    void deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) override;
    void settle_input(std::string_view label, std::chrono::milliseconds bound, std::function<void()> settled) override;
    DialogHost* dialog_host() override;
    OpenerHost* opener_host() override;

    // Main-thread entry points of the web views and schemes.
    void window_destroyed(const std::string& label);
    WebviewWindow* find(std::string_view label);
    WebviewWindow* find_view(const void* view);
    const GtkOptions& options() const { return options_; }
    // The long texts pages send in parts ahead of the calls that take them.
    InvokeParts& invoke_parts() { return invoke_parts_; }

  private:
    // Runs `fn` on the main thread and waits for its result; fails when the loop does not run.
    template <typename R>
    R on_main(std::function<R()> fn, R not_running);
    Status create_on_main(const WindowConfig& config);
    Status op_on_main(const std::string& label, WindowOp op);
    Result<bool> query_on_main(const std::string& label, WindowQuery query);

    GtkOptions options_;
    InvokeParts invoke_parts_{kWindowParts};
    std::atomic<bool> accepting_{false};
    std::atomic<bool> shutting_down_{false};
    std::thread::id main_thread_;
    std::unique_ptr<WebContext> web_context_;
    std::map<std::string, std::unique_ptr<WebviewWindow>, std::less<>> windows_;  // main thread only
    mutable std::mutex labels_mutex_;
    std::vector<std::string> labels_;
    std::unique_ptr<GtkDialogHost> dialogs_;
    std::unique_ptr<GioOpenerHost> opener_;
};

}  // namespace fw::gtk
