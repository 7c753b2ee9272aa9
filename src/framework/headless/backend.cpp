/*
 * Runs the application core without a display: windows are plain records in a map, and page calls,
 * page loads and close requests are started by methods here. Work goes through post() into queue_,
 * which the thread started by run_loop() empties in order until quit(). One mutex guards the
 * records, the queue and the loop's flags, while listeners and queued work run without it.
 * invoke() sends a page's call through the queue; call() runs it on the caller's thread when the
 * loop is idle.
 */
#include "framework/headless/backend.h"

#include "framework/window_config.h"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>

namespace fw::headless {

HeadlessBackend::~HeadlessBackend() = default;

// Blocks the caller until quit() has ended the loop, which runs on a thread of its own.
void HeadlessBackend::run_loop(std::function<void()> on_start) {
    {
        std::lock_guard lock(mutex_);
        accepting_ = true;
        quitting_ = false;
        // Queued under the same lock that opens the queue, so nothing another thread posts can run
        // ahead of it.
        queue_.push_front(std::move(on_start));
    }
    std::thread loop([this] {
        {
            std::lock_guard lock(mutex_);
            loop_thread_ = std::this_thread::get_id();
            started_ = true;
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        while (true) {
            // While a caller has the loop's turn (call()), the loop waits for it to hand the turn back, even to
            // end.
            wake_.wait(lock, [&] { return !lent_ && (!queue_.empty() || quitting_); });
            // Looked at before the queue, so work still waiting when quit() comes is dropped and
            // not run.
            if (quitting_)
                break;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            // Tells call() that the loop is busy, as an empty queue alone does not show it. The
            // work runs unlocked because it may itself post or use the windows.
            running_ = true;
            lock.unlock();
            fn();
            lock.lock();
            running_ = false;
        }
        accepting_ = false;
        // Lets go of the calls still queued, which answers them through ReplyOnce.
        queue_.clear();
    });
    // Linux allows 15 characters in a thread's name; this one has 11.
    pthread_setname_np(loop.native_handle(), "tarnis-main");
    loop.join();
    std::lock_guard lock(mutex_);
    // A default id equals that of no running thread, so on_main_thread() is false for everyone
    // once the loop has ended.
    loop_thread_ = {};
    wake_.notify_all();
}

// False means `fn` was dropped. True means only that it was queued: a quit() before its turn still
// drops it.
bool HeadlessBackend::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || quitting_)
            return false;
        queue_.push_back(std::move(fn));
    }
    // The loop and the callers of wait_started() sleep on the same condition, so waking just one
    // could wake the wrong one.
    wake_.notify_all();
    return true;
}

void HeadlessBackend::quit() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

// True also for a thread that has borrowed the loop's turn in call(); the loop's own thread is not
// the main one meanwhile.
bool HeadlessBackend::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return loop_thread_ == std::this_thread::get_id();
}

void HeadlessBackend::wait_started() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return started_; });
}

// False when the limit passes before the loop has started.
bool HeadlessBackend::wait_started(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return started_; });
}

Status HeadlessBackend::create_window(const WindowConfig& config) {
    if (config.icon)
        TRY(check_window_icon(*config.icon));
    std::unique_lock lock(mutex_);
    if (windows_.contains(config.label)) {
        return std::unexpected(fmt::format("a webview with label `{}` already exists", config.label));
    }
    WindowRecord record;
    record.config = config;
    record.visible = config.visible;
    // A window created hidden is not focused, even when its config asks for focus.
    record.focused = config.visible && config.focus;
    windows_.emplace(config.label, std::move(record));
    auto listener = window_listener_;
    // Unlocked first, so that the listener may call back into the backend.
    lock.unlock();
    if (listener)
        listener(config.label, true);
    return {};
}

Status HeadlessBackend::window_op(std::string_view label, WindowOp op) {
    bool destroyed = false;
    std::function<void(std::string_view, bool)> listener;
    {
        std::lock_guard lock(mutex_);
        // Counted before anything can fail: two Close operations on one window give a count of 2,
        // though the second returns "window not found".
        ++op_counts_[{std::string(label), op}];
        // A planned failure comes before the lookup, so it is returned even for a label without a
        // window, and a window that exists stays unchanged.
        if (auto failure = op_failures_.find({std::string(label), op}); failure != op_failures_.end()) {
            return std::unexpected(failure->second);
        }
        auto it = windows_.find(label);
        if (it == windows_.end())
            return std::unexpected(std::string("window not found"));
        auto& window = it->second;
        switch (op) {
            case WindowOp::Show:
                window.visible = true;
                break;
            case WindowOp::Hide:
                window.visible = false;
                break;
            case WindowOp::SetFocus:
                window.focused = true;
                break;
            case WindowOp::Minimize:
                window.minimized = true;
                break;
            case WindowOp::Maximize:
                window.maximized = true;
                break;
            case WindowOp::Unmaximize:
                window.maximized = false;
                break;
            case WindowOp::StartDragging:
                break;
            case WindowOp::Close:
                // Ends the life of `window` too, which must not be used after this.
                windows_.erase(it);
                destroyed = true;
                listener = window_listener_;
                break;
        }
    }
    // Set only by Close, so the other operations tell nobody.
    if (listener)
        listener(label, false);
    // Posted, so the core hears of it on the loop and not in the middle of the caller's work. The
    // notice is dropped when the loop takes no more work.
    if (destroyed && core) {
        auto* app_core = core;
        post([app_core] { app_core->on_window_destroyed(); });
    }
    return {};
}

Status HeadlessBackend::set_window_title(std::string_view label, const std::string& title) {
    std::lock_guard lock(mutex_);
    if (auto failure = title_failures_.find(label); failure != title_failures_.end())
        return std::unexpected(failure->second);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return std::unexpected(std::string("window not found"));
    it->second.config.title = title;
    return {};
}

Result<bool> HeadlessBackend::window_query(std::string_view label, WindowQuery query) {
    std::lock_guard lock(mutex_);
    if (auto failure = query_failures_.find({std::string(label), query}); failure != query_failures_.end()) {
        return std::unexpected(failure->second);
    }
    auto it = windows_.find(label);
    if (it == windows_.end())
        return std::unexpected(std::string("window not found"));
    switch (query) {
        case WindowQuery::IsVisible:
            return it->second.visible;
        case WindowQuery::IsMaximized:
            return it->second.maximized;
        case WindowQuery::IsMinimized:
            return it->second.minimized;
        case WindowQuery::IsFocused:
            return it->second.focused;
    }
    return false;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, record] : windows_)
        labels.push_back(label);
    return labels;
}

void HeadlessBackend::deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) {
    EmittedEvent emitted{std::string(label), std::string(event), payload_json};
    std::function<void(const EmittedEvent&)> listener;
    {
        std::lock_guard lock(mutex_);
        // Kept before the listener runs, so a listener that reads events() finds this one there.
        // The label is not checked against the windows.
        events_.push_back(emitted);
        listener = event_listener_;
    }
    if (listener)
        listener(emitted);
}

namespace {

// Hands on a call's one reply; a call dropped unanswered (the loop ended with it still queued, or a command
// let go of its responder) is answered when the last hold on it goes, so that no caller waits for a reply
// that will never come.
class ReplyOnce {
  public:
    explicit ReplyOnce(std::function<void(InvokeReply)> done) : done_(std::move(done)) {}
    ~ReplyOnce() { send(InvokeReply{false, "\"the event loop is not running\""}); }
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;

    void send(InvokeReply reply) {
        // Test and set are one step: when two threads answer at once, one reply goes out and the
        // other is dropped.
        if (!sent_.exchange(true))
            done_(std::move(reply));
    }

  private:
    std::function<void(InvokeReply)> done_;
    std::atomic<bool> sent_{false};
};

// A page's call, whose one reply is handed to `done` (on whichever thread gives it), always exactly once.
Request page_request(std::string window, std::string webview, Origin origin, std::string cmd, Payload payload,
                     std::function<void(InvokeReply)> done, ReplyRoom room = {}) {
    // The responder's function must be copyable and ReplyOnce is not, so its copies share one, and
    // with it the one flag.
    return Request{std::move(cmd),
                   std::move(payload),
                   Webview{std::move(webview), std::move(window), std::move(origin)},
                   AppHandle(),
                   {},
                   Responder([once = std::make_shared<ReplyOnce>(std::move(done))](
                                 InvokeReply reply) { once->send(std::move(reply)); },
                             std::move(room))};
}

// A reply callback whose one reply lands in the returned future.
std::pair<std::function<void(InvokeReply)>, std::future<InvokeReply>> reply_future() {
    // Shared because std::function needs a copyable target. A second set_value would throw;
    // ReplyOnce keeps that from happening.
    auto promise = std::make_shared<std::promise<InvokeReply>>();
    auto future = promise->get_future();
    return {[promise](InvokeReply reply) { promise->set_value(std::move(reply)); }, std::move(future)};
}

}  // namespace

// Work on the loop must not wait for this future, since the loop it holds up is the one that has
// to run the call.
std::future<InvokeReply> HeadlessBackend::invoke(std::string window, std::string webview, Origin origin,
                                                 std::string cmd, Payload payload) {
    auto [done, future] = reply_future();
    invoke(std::move(window), std::move(webview), std::move(origin), std::move(cmd), std::move(payload),
           std::move(done));
    // A structured binding is not moved by a plain return, and a future cannot be copied.
    return std::move(future);
}

void HeadlessBackend::invoke(std::string window, std::string webview, Origin origin, std::string cmd, Payload payload,
                             std::function<void(InvokeReply)> done, ReplyRoom room) {
    auto request = page_request(std::move(window), std::move(webview), std::move(origin), std::move(cmd),
                                std::move(payload), std::move(done), std::move(room));
    // Copied before the request is moved away, so that a refused post can still be answered here.
    Responder responder = request.responder;
    auto* app_core = core;
    auto shared_request = std::make_shared<Request>(std::move(request));
    if (!post([app_core, shared_request] { app_core->on_invoke(std::move(*shared_request)); })) {
        responder.reject_text("the event loop is not running");
    }
}

InvokeReply HeadlessBackend::call(std::string window, std::string webview, Origin origin, std::string cmd,
                                  Payload payload) {
    std::unique_lock lock(mutex_);
    // With nothing queued and nothing running, the call is the loop's next piece of work: the caller runs it
    // itself, holding the loop's turn (the loop runs nothing meanwhile), and saves the two thread hops of
    // handing the call over and the reply back.
    if (!accepting_ || quitting_ || running_ || lent_ || !queue_.empty()) {
        // invoke() takes the mutex again through post(). Work on the loop must not come this way:
        // running_ is true there, and it would wait for itself.
        lock.unlock();
        return invoke(std::move(window), std::move(webview), std::move(origin), std::move(cmd), std::move(payload))
            .get();
    }
    // Set together with loop_thread_, so that the command finds itself on the main thread while
    // the loop sleeps.
    lent_ = true;
    const auto loop_thread = loop_thread_;
    loop_thread_ = std::this_thread::get_id();
    lock.unlock();
    auto [done, future] = reply_future();
    core->on_invoke(page_request(std::move(window), std::move(webview), std::move(origin), std::move(cmd),
                                 std::move(payload), std::move(done)));
    // The turn goes back before the reply is awaited. A command may answer from work it posted:
    // with that one item queued and lent_ still true, the loop would not run it and get() would
    // not return.
    lock.lock();
    loop_thread_ = loop_thread;
    lent_ = false;
    lock.unlock();
    // Whatever the call posted meanwhile is the loop's again.
    wake_.notify_all();
    return future.get();
}

void HeadlessBackend::trigger_page_load(std::string webview, PageLoadEvent event, std::string url) {
    auto* app_core = core;
    post([app_core, webview = std::move(webview), event, url = std::move(url)] {
        app_core->on_page_load(Webview{webview, webview, Origin::Local()}, PageLoad{event, url});
    });
}

// Unlike WindowOp::Close, this asks the core first. The window is looked up again by label when
// the answer comes, so one closed meanwhile does no harm; the backend must still exist then.
void HeadlessBackend::request_close(std::string label) {
    auto* app_core = core;
    post([this, app_core, label = std::move(label)] {
        app_core->on_close_requested(label, true, [this, label](bool close) {
            if (close)
                (void)window_op(label, WindowOp::Close);
        });
    });
}

void HeadlessBackend::fail_set_title(std::string label, std::string text) {
    std::lock_guard lock(mutex_);
    title_failures_[std::move(label)] = std::move(text);
}

// Stays in force for each later operation of this kind on the label; a new text replaces the old.
// The entry itself decides, so an empty text fails the operation too.
void HeadlessBackend::fail_window_op(std::string label, WindowOp op, std::string text) {
    std::lock_guard lock(mutex_);
    op_failures_[{std::move(label), op}] = std::move(text);
}

void HeadlessBackend::fail_window_query(std::string label, WindowQuery query, std::string text) {
    std::lock_guard lock(mutex_);
    query_failures_[{std::move(label), query}] = std::move(text);
}

// A copy, which later operations do not change; none once the window is closed.
std::optional<WindowRecord> HeadlessBackend::window_record(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return std::nullopt;
    return it->second;
}

int HeadlessBackend::op_count(std::string_view label, WindowOp op) const {
    std::lock_guard lock(mutex_);
    auto it = op_counts_.find({std::string(label), op});
    return it == op_counts_.end() ? 0 : it->second;
}

std::vector<EmittedEvent> HeadlessBackend::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Replaces the earlier listener; an empty function ends the notices. A notice already under way
// still goes to the copy it took.
void HeadlessBackend::set_window_listener(std::function<void(std::string_view, bool)> listener) {
    std::lock_guard lock(mutex_);
    window_listener_ = std::move(listener);
}

void HeadlessBackend::set_event_listener(std::function<void(const EmittedEvent&)> listener) {
    std::lock_guard lock(mutex_);
    event_listener_ = std::move(listener);
}

}  // namespace fw::headless
