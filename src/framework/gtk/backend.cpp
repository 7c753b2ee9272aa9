/*
 * Carries the back end's calls to one GTK main loop. post queues a task and returns, while on_main
 * runs it directly or queues it and waits for the result; both depend on accepting_, which is true
 * only while run_loop is running, so window calls made before or after it fail instead of hanging.
 * windows_ belongs to the main thread, and labels_ repeats its keys under a mutex for readers on
 * other threads. An end's wait for input goes through settle_input, on_events_in and
 * on_settle_bound, which share one Settling record.
 */
#include "framework/gtk/backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

#include "core/log.h"
#include "framework/gtk/dialogs.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/log_target.h"
#include "framework/gtk/media_plugins.h"
#include "framework/gtk/opener.h"
#include "framework/gtk/shader_cache.h"
#include "framework/gtk/web_context.h"
#include "framework/gtk/webview_window.h"
#include "framework/page_api.h"
#include "framework/window_config.h"
#include "platform/paths.h"

namespace fw::gtk {
namespace {

using Task = std::function<void()>;

// What initialize found before the log existed; the back end logs it once made.
std::optional<std::string> start_warning;

// An end's wait for the page of one window to take the input the window holds (settle_input): it ends once,
// when the page has taken it or when the bound has passed.
struct Settling {
    GtkBackend* backend;
    std::string label;
    std::chrono::milliseconds bound;
    std::function<void()> settled;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

    // The callback doubles as the state: once it has been taken, the wait is over.
    bool open() const { return settled != nullptr; }
    void end() {
        // The callback is emptied before it runs, so the bound and the page's own report cannot
        // both call it, even if one arrives while it is running.
        if (auto run = std::exchange(settled, nullptr))
            run();
    }
};
using SettlingRef = std::shared_ptr<Settling>;

void drop_settling(gpointer data) {
    delete static_cast<SettlingRef*>(data);
}

// The timer is not cancelled when the page is quicker. It then finds the wait closed, does nothing
// and gives up its reference.
gboolean on_settle_bound(gpointer data) {
    auto& settling = **static_cast<SettlingRef*>(data);
    if (settling.open()) {
        LOG_WARN(kLogTarget,
                 "window `{}`: its page did not take the input the window held within {} ms; it is "
                 "asked to save all the same",
                 settling.label, settling.bound.count());
    }
    settling.end();
    return G_SOURCE_REMOVE;
}

// Every event the display had sent is handed on by now: the page takes what it was given, then it is asked.
gboolean on_events_in(gpointer data) {
    const auto& settling = *static_cast<SettlingRef*>(data);
    // Looked up again by label, since the window may have gone between the posted task and this
    // idle call.
    auto* window = settling->backend->find(settling->label);
    const auto taken = [settling] {
        if (settling->open()) {
            LOG_DEBUG(kLogTarget, "window `{}`: its page took the input the window held in {} ms", settling->label,
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            settling->since)
                          .count());
        }
        settling->end();
    };
    // A true result from settle ends the wait here, as does a missing window; otherwise `taken`
    // ends it later. Should both happen, the second end does nothing.
    if (!window || !window->input || window->input->settle(taken))
        settling->end();
    return G_SOURCE_REMOVE;
}

}  // namespace

Status initialize(int& argc, char**& argv) {
    add_bundled_media_plugins(platform::executable_dir());
    prefer_rate_keeping_h264_encoder();
    start_warning = keep_shader_cache_off_a_full_disk();
    // Unlike gtk_init, the check returns false when no display can be opened, so the caller gets a
    // text to show instead of the process ending.
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(fmt::format(
            "cannot open a display (DISPLAY={}); Tarnis Vastrel needs a graphical session. On a machine without "
            "one, run it under a virtual display: xvfb-run -a {}",
            display ? display : "unset", argc > 0 ? argv[0] : "tarnis-vastrel"));
    }
    return {};
}

GtkBackend::GtkBackend(GtkOptions options) : options_(options) {
    // Exchanged for nullopt so that the warning is logged once, even if another back end is made
    // later.
    if (start_warning)
        LOG_WARN(kLogTarget, "{}", *std::exchange(start_warning, std::nullopt));
}

GtkBackend::~GtkBackend() {
    // Windows go before the web context; their destroy handlers must not reach the application.
    shutting_down_ = true;
    // Moved to a local map so that lookups during the destroy handlers find no window, while the
    // records themselves live until every widget is destroyed.
    auto windows = std::move(windows_);
    for (auto& [label, window] : windows) {
        if (window->window)
            gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    windows.clear();
    web_context_.reset();
}

void GtkBackend::run_loop(std::function<void()> on_start) {
    // The thread id is written before accepting_ is set, because on_main_thread reads it only
    // after seeing accepting_ true. The start task is queued before gtk_main and runs once the
    // loop turns.
    main_thread_ = std::this_thread::get_id();
    accepting_ = true;
    post(std::move(on_start));
    gtk_main();
    accepting_ = false;
}

bool GtkBackend::post(std::function<void()> fn) {
    if (!accepting_)
        return false;
    // The task lives on the heap and belongs to the GLib source. The destroy function frees it
    // after its single run, and also if the source is removed without running. Default priority,
    // not the usual idle one, keeps tasks from waiting behind redraws.
    auto task = std::make_unique<Task>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        task.release(), [](gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); });
    return true;
}

void GtkBackend::quit() {
    if (on_main_thread()) {
        gtk_main_quit();
    } else {
        post([] { gtk_main_quit(); });
    }
}

bool GtkBackend::on_main_thread() const {
    // False outside run_loop even on the thread that will run it; a window call made there before
    // the loop starts therefore gets its "not running" result.
    return accepting_ && std::this_thread::get_id() == main_thread_;
}

void GtkBackend::release_on_main(std::function<void()> release) {
    if (on_main_thread())
        release();
    else
        post(std::move(release));
}

void UnrefOnMain::operator()(gpointer object) const {
    // The reference is dropped through release_on_main because the last one may be let go on any
    // thread. A null object needs no release.
    if (object)
        backend->release_on_main([object] { g_object_unref(object); });
}

template <typename R>
R GtkBackend::on_main(std::function<R()> fn, R not_running) {
    // Already on the main thread the function must run directly: queueing it and waiting would
    // block the very loop that has to run it.
    if (on_main_thread())
        return fn();
    // The queue and this call share the task, so it stays valid if the wait is given up. For the
    // same reason callers capture copies of their labels and configuration, not references.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = task->get_future();
    if (!post([task] { (*task)(); }))
        return not_running;
    // A loop that ends before running the task never answers; stop waiting then.
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (!accepting_)
            return not_running;
    }
    return result.get();
}

Status GtkBackend::create_window(const WindowConfig& config) {
    return on_main<Status>([this, config] { return create_on_main(config); },
                           std::unexpected(std::string("the event loop is not running")));
}

Status GtkBackend::create_on_main(const WindowConfig& config) {
    if (windows_.contains(config.label)) {
        return std::unexpected(fmt::format("a webview with label `{}` already exists", config.label));
    }
    // Checked before anything is built, so a bad icon leaves neither a window nor a label behind.
    if (config.icon)
        TRY(check_window_icon(*config.icon));
    // Made with the first window and then shared by all later ones.
    if (!web_context_)
        web_context_ = std::make_unique<WebContext>(*this, *core);
    auto window = open_webview_window(*this, *web_context_, config);
    windows_.emplace(config.label, std::move(window));
    std::lock_guard lock(labels_mutex_);
    labels_.push_back(config.label);
    return {};
}

void GtkBackend::window_destroyed(const std::string& label_ref) {
    // The label belongs to the window record that is freed below.
    std::string label = label_ref;
    if (shutting_down_)
        return;
    auto it = windows_.find(label);
    if (it == windows_.end())
        return;
    windows_.erase(it);
    {
        std::lock_guard lock(labels_mutex_);
        std::erase(labels_, label);
    }
    LOG_DEBUG(kLogTarget, "window `{}` destroyed", label);
    auto* app_core = core;
    // Posted, not called, so the application hears of it only after the current GTK destroy
    // handler has returned. By then the label is gone from both the map and the list.
    post([app_core] { app_core->on_window_destroyed(); });
}

WebviewWindow* GtkBackend::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// The pointer is only compared, never followed, so a view that no longer belongs to a window just
// gives null.
WebviewWindow* GtkBackend::find_view(const void* view) {
    for (auto& [label, window] : windows_) {
        if (window->view == view)
            return window.get();
    }
    return nullptr;
}

Status GtkBackend::window_op(std::string_view label, WindowOp op) {
    return on_main<Status>([this, label = std::string(label), op] { return op_on_main(label, op); },
                           std::unexpected(std::string("the event loop is not running")));
}

Status GtkBackend::op_on_main(const std::string& label, WindowOp op) {
    auto* window = find(label);
    if (!window)
        return std::unexpected(std::string("window not found"));
    return apply_window_op(*window, op);
}

Status GtkBackend::set_window_title(std::string_view label, const std::string& title) {
    return on_main<Status>(
        [this, label = std::string(label), title]() -> Status {
            auto* window = find(label);
            // A record can be present without a GTK window; both cases are reported as not found.
            if (!window || !window->window)
                return std::unexpected(std::string("window not found"));
            gtk_window_set_title(window->window, title.c_str());
            return {};
        },
        std::unexpected(std::string("the event loop is not running")));
}

Result<bool> GtkBackend::window_query(std::string_view label, WindowQuery query) {
    return on_main<Result<bool>>([this, label = std::string(label), query] { return query_on_main(label, query); },
                                 std::unexpected(std::string("the event loop is not running")));
}

Result<bool> GtkBackend::query_on_main(const std::string& label, WindowQuery query) {
    auto* window = find(label);
    if (!window)
        return std::unexpected(std::string("window not found"));
    return query_window(*window, query);
}

std::vector<std::string> GtkBackend::window_labels() const {
    // Returns a copy made under the lock, so the caller can walk it while windows open or close.
    std::lock_guard lock(labels_mutex_);
    return labels_;
}

void GtkBackend::deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) {
    // The script is built once, on the calling thread, and shared with the task. It is queued even
    // when the caller is on the main thread, so events reach the pages in the order they were
    // delivered. An empty label matches every window; an unknown one matches none.
    auto script = std::make_shared<std::string>(event_dispatch_script(event, payload_json));
    post([this, label = std::string(label), script] {
        for (auto& [window_label, window] : windows_) {
            if (!label.empty() && window_label != label)
                continue;
            webkit_web_view_evaluate_javascript(window->view, script->data(), static_cast<gssize>(script->size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
}

void GtkBackend::settle_input(std::string_view label, std::chrono::milliseconds bound, std::function<void()> settled) {
    // The clock starts here, so the time logged later includes the wait in the queue.
    auto settling = std::make_shared<Settling>(Settling{this, std::string(label), bound, std::move(settled)});
    post([settling] {
        // The timer is set before anything else, so the wait ends even if the page never reports.
        // Timer and idle call each own a reference of their own, freed by drop_settling.
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(settling->bound.count()), on_settle_bound,
                           new SettlingRef(settling), drop_settling);
        auto* window = settling->backend->find(settling->label);
        // Without a window or an input record there is nothing to wait for, and the callback runs
        // at once.
        if (!window || !window->input)
            return settling->end();
        // Keys the display has sent that GDK has not handed on yet go first: a round trip to the display
        // brings them all in, and the page is waited for only once they are handed on, below every event.
        gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window->view)));
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_events_in, new SettlingRef(settling), drop_settling);
    });
}

DialogHost* GtkBackend::dialog_host() {
    // Made on first use and kept; later calls return the same host, which the back end owns.
    if (!dialogs_)
        dialogs_ = std::make_unique<GtkDialogHost>(*this);
    return dialogs_.get();
}

OpenerHost* GtkBackend::opener_host() {
    if (!opener_)
        opener_ = std::make_unique<GioOpenerHost>();
    return opener_.get();
}

}  // namespace fw::gtk

// In sanitized builds: what the system's GUI libraries keep until the process ends is theirs, not a
// leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker's runtime looks this function up by its unmangled name, hence extern "C".
    // Each line suppresses leaks whose allocation stack contains the named library.
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libatk-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n";
}
