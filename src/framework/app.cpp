/*
 * Ties pages, plug-ins and application code to the window backend through one shared `AppCore`.
 * `Builder::build` fills the core and initializes the plug-ins, then `App::run` creates the
 * configured windows and runs the setup hook inside the backend's loop. A page's call goes through
 * `on_invoke` to `dispatch`, which checks permission before any plug-in or command handler sees
 * it. An exit, asked for by code or caused by the last window closing, is posted to the loop,
 * passes through `exit_saves` and then quits the backend.
 */
#include "framework/app.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/json/write.h"
#include "core/log.h"
#include "framework/core_plugin.h"

namespace fw {
namespace {

constexpr std::string_view kTarget = "framework::app";

// A `Window` is only a label and the shared core; nothing here checks that the window still
// exists, so the backend's status has to tell.
Status backend_op(const std::shared_ptr<AppCore>& core, std::string_view label, WindowOp op) {
    return core->backend->window_op(label, op);
}

}  // namespace

Status Window::show() const {
    return backend_op(core_, label_, WindowOp::Show);
}
Status Window::hide() const {
    return backend_op(core_, label_, WindowOp::Hide);
}
Status Window::set_focus() const {
    return backend_op(core_, label_, WindowOp::SetFocus);
}
Status Window::set_title(const std::string& title) const {
    return core_->backend->set_window_title(label_, title);
}
Status Window::close() const {
    return backend_op(core_, label_, WindowOp::Close);
}
Status Window::minimize() const {
    return backend_op(core_, label_, WindowOp::Minimize);
}
Status Window::maximize() const {
    return backend_op(core_, label_, WindowOp::Maximize);
}
Status Window::unmaximize() const {
    return backend_op(core_, label_, WindowOp::Unmaximize);
}
Status Window::start_dragging() const {
    return backend_op(core_, label_, WindowOp::StartDragging);
}
Result<bool> Window::is_visible() const {
    return core_->backend->window_query(label_, WindowQuery::IsVisible);
}
Result<bool> Window::is_maximized() const {
    return core_->backend->window_query(label_, WindowQuery::IsMaximized);
}

// The first state of a type stays: a second one is not stored and the result is false.
bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> state) const {
    std::lock_guard lock(core_->states_mutex);
    return core_->states.emplace(type, std::move(state)).second;
}

// The returned pointer shares ownership, so the state can be used after the lock is released. The
// lock guards the map, not the state's own contents.
std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
    std::lock_guard lock(core_->states_mutex);
    auto it = core_->states.find(type);
    return it == core_->states.end() ? nullptr : it->second;
}

// Looks through the labels open at this moment; the window may be gone by the time the caller uses
// the result.
std::optional<Window> AppHandle::window(std::string_view label) const {
    for (const auto& existing : core_->backend->window_labels()) {
        if (existing == label)
            return Window(core_, existing);
    }
    return std::nullopt;
}

std::vector<Window> AppHandle::windows() const {
    std::vector<Window> out;
    for (auto& label : core_->backend->window_labels())
        out.emplace_back(core_, label);
    return out;
}

Result<Window> AppHandle::create_window(const WindowConfig& config) const {
    TRY(core_->backend->create_window(config));
    return Window(core_, config.label);
}

void AppHandle::emit(std::string_view event, const Json& payload) const {
    core_->backend->deliver_event("", event, json::to_compact(payload));
}

// The text is passed on as it stands, so the caller must supply valid JSON.
void AppHandle::emit_json_text(std::string_view event, const std::string& payload_json) const {
    core_->backend->deliver_event("", event, payload_json);
}

void AppHandle::emit_to(std::string_view label, std::string_view event, const Json& payload) const {
    // An empty label means every window to `deliver_event`, as in `emit`, so without this test a
    // missing label would turn into a broadcast.
    if (label.empty())
        return;
    core_->backend->deliver_event(label, event, json::to_compact(payload));
}

// Success means only that the request was posted; the end itself comes later on the loop. The task
// holds a weak pointer, so a waiting request does not keep the core alive.
Status AppHandle::exit(int code) const {
    std::weak_ptr<AppCore> weak = core_;
    bool posted = core_->backend->post([weak, code] {
        auto core = weak.lock();
        // The exchange lets only the first request through. A later exit(3) after exit(0) still
        // returns success, but its code is dropped.
        if (!core || core->exiting.exchange(true))
            return;
        core->exit_code = code;
        // Nothing can stop this end: no page is asked whether it may.
        core->exit_saves.ask(*core, std::nullopt, false, [weak, code](bool) {
            // Weak again: `exit_saves` is part of the core, and a strong pointer in a callback it
            // holds could keep the core alive through itself.
            auto asked = weak.lock();
            if (!asked)
                return;
            // The hook runs before the quit, so it can still use the application's state and
            // windows.
            if (asked->run_event_hook)
                asked->run_event_hook(asked->handle(), {RunEventKind::ExitRequested, code});
            asked->backend->quit();
        });
    });
    if (!posted)
        return std::unexpected(std::string("the event loop is not running"));
    return {};
}

// False means the loop did not accept the function, and it will not run.
bool AppHandle::run_on_main(std::function<void()> fn) const {
    return core_->backend->post(std::move(fn));
}
TaskRuntime& AppHandle::runtime() const {
    return core_->runtime;
}
const ApplicationContext& AppHandle::context() const {
    return *core_->context;
}
const Paths& AppHandle::paths() const {
    return core_->paths;
}

// Gives the rejection text, or nothing when the call is allowed; `dispatch` uses it so that the
// wording exists in one place.
std::optional<std::string> AppCore::refusal(const Webview& caller, std::string_view cmd) const {
    CallerInfo info{caller.window_label, caller.label, caller.origin};
    if (check_permission(context->permissions, cmd, info))
        return std::nullopt;
    return fmt::format("Command {} not allowed by ACL", cmd);
}

void AppCore::on_invoke(Request request) {
    // Whatever a plug-in, the command handler or the permission check throws ends only this call.
    const Responder responder = request.responder;
    // Responder and name are copied first, because the request is moved away and a failure must
    // still be answered.
    const std::string cmd = request.cmd;
    guard_call(responder, cmd, [&] { dispatch(std::move(request)); });
}

void AppCore::dispatch(Request request) {
    CallerInfo caller{request.webview.window_label, request.webview.label, request.webview.origin};
    auto grants = check_permission(context->permissions, request.cmd, caller);
    if (!grants) {
        // The check runs again with the same caller and the same constant permission table, so a
        // text is sure to be there to dereference.
        request.responder.reject_text(*refusal(request.webview, request.cmd));
        return;
    }
    // Plug-ins and handlers receive the grants that admitted the call along with it.
    request.grants = std::move(*grants);
    request.app = handle();

    // A view into the request's own name, valid only until the request is moved; the plug-in
    // branch therefore passes the request on without moving it.
    std::string_view key = request.cmd;
    if (key.starts_with("plugin:")) {
        std::string_view rest = key.substr(7);
        // "plugin:fs|read" gives plug-in "fs" and command "read". Without a "|" the whole rest is
        // the plug-in name and the command is empty.
        size_t bar = rest.find('|');
        std::string_view plugin_name = rest.substr(0, bar);
        std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        // Built-in commands go first, so a registered plug-in of the same name sees only what they
        // decline.
        if (handle_core_plugin(plugin_name, command, request))
            return;
        for (auto& plugin : plugins) {
            // Returning false passes the call on to the next plug-in of that name and finally to
            // the rejection below, so a plug-in that declines must not have answered already.
            if (plugin->name() == plugin_name && plugin->handle(command, request))
                return;
        }
        request.responder.reject_text(fmt::format("Command {} not found", command));
        return;
    }
    // Copied because the handler takes the request by move, yet a false result still has to be
    // answered here.
    std::string name = request.cmd;
    Responder responder = request.responder;
    if (!command_handler || !command_handler(std::move(request))) {
        responder.reject_text(fmt::format("Command {} not found", name));
    }
}

void AppCore::on_page_load(const Webview& webview, const PageLoad& load) {
    // A new page listens anew; the one before is gone.
    if (load.event == PageLoadEvent::Started)
        exit_saves.page_gone(webview.label);
    if (page_load_hook)
        page_load_hook(handle(), webview, load);
}

void AppCore::on_window_destroyed() {
    exit_saves.keep_only(backend->window_labels());
    // An exit already under way closes windows too and must not ask for another. The last window
    // counts only if the backend has dropped its label before this call.
    if (backend->window_labels().empty() && !exiting.load()) {
        // The last window closing asks the loop to end, like an explicit exit(0).
        (void)handle().exit(0);
    }
}

// The decision may arrive later, so the label is copied into the callback. The answer is inverted
// on the way: `kept` true means `decided(false)`, and the window stays.
void AppCore::on_close_requested(const std::string& label, bool can_ask, std::function<void(bool close)> decided) {
    exit_saves.ask(*this, label, can_ask, [label, decided = std::move(decided)](bool kept) {
        if (kept)
            LOG_INFO(kTarget, "window `{}` stays open: its page asks the user first", label);
        decided(!kept);
    });
}

// Returns only when the loop has ended. The local `setup_failed` is captured by reference, which
// relies on the start callback running before `run_loop` returns.
int App::run(RunEventHook hook) {
    auto core = core_;
    core->run_event_hook = std::move(hook);
    bool setup_failed = false;
    core->backend->run_loop([core, &setup_failed] {
        AppHandle app = core->handle();
        for (const auto& entry : core->context->config.windows) {
            if (!entry.create)
                continue;
            // A window that cannot be created is logged and the start goes on with the others.
            if (auto created = core->backend->create_window(entry); !created) {
                LOG_ERROR(kTarget, "failed to create window {}: {}", entry.label, created.error());
            }
        }
        // `Ready` is reported before the setup hook runs, so its receiver cannot count on anything
        // that setup registers.
        if (core->run_event_hook)
            core->run_event_hook(app, {RunEventKind::Ready, 0});
        if (core->setup_hook) {
            Status status;
            // Exceptions become an ordinary failure status here, so that they do not unwind
            // through the backend's loop.
            try {
                status = core->setup_hook(app);
            } catch (const std::exception& e) {
                status = std::unexpected(std::string(e.what()));
            } catch (...) {
                status = std::unexpected(std::string("an unknown exception"));
            }
            if (!status) {
                std::fprintf(stderr, "error while running application: setup failed: %s\n", status.error().c_str());
                setup_failed = true;
                // Set directly instead of through `exit`: windows closing now start no second
                // exit, and no `ExitRequested` is sent.
                core->exiting = true;
                core->backend->quit();
            }
        }
    });
    // After a failed setup the `Exit` event is left out as well.
    if (setup_failed)
        return kStartFailedExitCode;
    if (core->run_event_hook)
        core->run_event_hook(core->handle(), {RunEventKind::Exit, core->exit_code});
    return core->exit_code;
}

// Each hook has a single slot, so a second call replaces the first; plug-ins add up instead.
Builder& Builder::on_page_load(PageLoadHook hook) {
    page_load_hook_ = std::move(hook);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_hook_ = std::move(hook);
    return *this;
}
// The order of registration is the order in which plug-ins are initialized and later offered a
// command.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

// Moves hooks, plug-ins and states out of the builder, so one builder serves for one application.
Result<App> Builder::build(std::shared_ptr<const ApplicationContext> context, Paths paths,
                           std::unique_ptr<Backend> backend) {
    auto core = std::make_shared<AppCore>();
    core->self = core;
    core->context = std::move(context);
    core->paths = std::move(paths);
    core->backend = std::move(backend);
    // A plain pointer, because the core owns the backend and shared ownership back would keep both
    // alive forever.
    core->backend->core = core.get();
    core->page_load_hook = std::move(page_load_hook_);
    core->setup_hook = std::move(setup_hook_);
    core->command_handler = std::move(command_handler_);
    core->plugins = std::move(plugins_);
    // States go in before the plug-ins are initialized, so that `initialize` can already find
    // them.
    for (auto& [type, state] : states_)
        core->states.emplace(type, std::move(state));
    AppHandle handle(core);
    for (auto& plugin : core->plugins) {
        // The first failure ends the build, and later plug-ins are not initialized. No configured
        // window exists yet, since `run` creates those.
        if (auto status = plugin->initialize(handle); !status) {
            return std::unexpected(fmt::format("plugin {} failed to initialize: {}", plugin->name(), status.error()));
        }
    }
    App app;
    app.core_ = core;
    return app;
}

}  // namespace fw
