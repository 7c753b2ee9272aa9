// The in-process back end: the main loop on a dedicated thread, windows as records with injectable
// failures, and every emitted event recorded. Tests and tarnis-headless drive the app through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/headless/hosts.h"

namespace fw::headless {

struct EmittedEvent {
    std::string target;  // empty: every web view
    std::string name;
    std::string payload_json;
};

struct WindowRecord {
    WindowConfig config;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
};

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend() = default;
    ~HeadlessBackend() override;

    void run_loop(std::function<void()> on_start) override;
    bool post(std::function<void()> fn) override;
    void quit() override;
    bool on_main_thread() const override;

    Status create_window(const WindowConfig& config) override;
    Status window_op(std::string_view label, WindowOp op) override;
    Status set_window_title(std::string_view label, const std::string& title) override;
    Result<bool> window_query(std::string_view label, WindowQuery query) override;
    std::vector<std::string> window_labels() const override;
    void deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) override;
    DialogHost* dialog_host() override { return &dialogs_; }
    OpenerHost* opener_host() override { return &opener_; }
    // The scripted dialogs and the opener's record, for tests.
    ScriptedDialogs& dialogs() { return dialogs_; }
    RecordingOpener& opener() { return opener_; }

    // Invokes a command as a page in `window` would; the future holds the one reply.
    std::future<InvokeReply> invoke(std::string window, std::string webview, Origin origin, std::string cmd,
                                    Payload payload);
    // The same, with the reply handed to `done` (on whichever thread gives it) instead of a future, and
    // the room its transport has for large replies.
    void invoke(std::string window, std::string webview, Origin origin, std::string cmd, Payload payload,
                std::function<void(InvokeReply)> done, ReplyRoom room = {});
    // The same, waiting for the reply. When the loop is idle the calling thread takes the loop's turn and
    // runs the call itself (main-loop work still runs one piece at a time), so a synchronous command
    // answers without a thread hop.
    InvokeReply call(std::string window, std::string webview, Origin origin, std::string cmd, Payload payload);
    // Reports a page load of a web view, as a real web view does at the start and end of every load.
    void trigger_page_load(std::string webview, PageLoadEvent event, std::string url);
    // Asks to close a window as the window manager does (Alt+F4): its page is asked first, and may keep it.
    void request_close(std::string label);

    // Failure injection: the next and every later call of `op` on `label` fails with `text`.
    void fail_window_op(std::string label, WindowOp op, std::string text);
    void fail_window_query(std::string label, WindowQuery query, std::string text);
    void fail_set_title(std::string label, std::string text);
    std::optional<WindowRecord> window_record(std::string_view label) const;
    // Counts of operations made on windows, for tests that check how often a reveal happened.
    int op_count(std::string_view label, WindowOp op) const;

    std::vector<EmittedEvent> events() const;
    // Called for every emitted event, on the thread that emitted it.
    void set_event_listener(std::function<void(const EmittedEvent&)> listener);
    // Called when a window is made (true) or closed (false), on the thread that did it, outside the lock.
    void set_window_listener(std::function<void(std::string_view label, bool open)> listener);
    // Blocks until the loop has started (or ended).
    void wait_started();
    // The same, at most `limit`; whether it has started.
    bool wait_started(std::chrono::milliseconds limit);

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool accepting_ = false;
    bool running_ = false;  // the loop thread is running a piece of work
    bool lent_ = false;     // a caller holds the loop's turn (call())
    bool started_ = false;
    bool quitting_ = false;
    std::thread::id loop_thread_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
    std::map<std::pair<std::string, WindowOp>, std::string> op_failures_;
    std::map<std::pair<std::string, WindowQuery>, std::string> query_failures_;
    std::map<std::string, std::string, std::less<>> title_failures_;
    std::map<std::pair<std::string, WindowOp>, int> op_counts_;
    std::vector<EmittedEvent> events_;
    std::function<void(const EmittedEvent&)> event_listener_;
    std::function<void(std::string_view, bool)> window_listener_;
    ScriptedDialogs dialogs_;
    RecordingOpener opener_;
};

}  // namespace fw::headless
