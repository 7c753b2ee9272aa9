// The application object of our desktop framework: shared states, hooks, plug-ins, one command
// handler, windows, events and the run loop. Back ends (headless, GTK) implement `Backend`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/result.h"
#include "framework/context.h"
#include "framework/exit_saves.h"
#include "framework/runtime.h"
#include "framework/types.h"

namespace fw {

// The exit code of a start that failed (its setup among it), as a fatal failure during start-up has always
// ended; what is said on standard error (and in the real window's message) tells it from a busy runtime folder.
inline constexpr int kStartFailedExitCode = 101;

class AppHandle;
struct AppCore;
class DialogHost;
class OpenerHost;

enum class WindowOp { Show, Hide, SetFocus, Close, Minimize, Maximize, Unmaximize, StartDragging };
enum class WindowQuery { IsVisible, IsMaximized, IsMinimized, IsFocused };

// Folders the framework resolves for the application (design: XDG on Linux).
struct Paths {
    std::filesystem::path app_data;
    std::filesystem::path app_local_data;
    std::filesystem::path temp;
    std::filesystem::path home;
    std::filesystem::path documents;
    std::filesystem::path downloads;
    std::filesystem::path desktop;
    std::filesystem::path resources;
    std::filesystem::path executable_dir;
};

// What a back end provides: a main loop, windows with one web view each, and event delivery.
class Backend {
  public:
    virtual ~Backend() = default;
    // Runs the main loop until quit(); `on_start` runs first on the loop's thread.
    virtual void run_loop(std::function<void()> on_start) = 0;
    // Queues a function on the main loop; false when the loop no longer runs.
    virtual bool post(std::function<void()> fn) = 0;
    virtual void quit() = 0;
    virtual bool on_main_thread() const = 0;

    virtual Status create_window(const WindowConfig& config) = 0;
    virtual Status window_op(std::string_view label, WindowOp op) = 0;
    virtual Status set_window_title(std::string_view label, const std::string& title) = 0;
    virtual Result<bool> window_query(std::string_view label, WindowQuery query) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    // Delivers an event into one web view, or every one when `label` is empty.
    virtual void deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) = 0;
    // Before an end asks the page of window `label` to save: `settled` runs on the main loop once the page has
    // taken the input its window already holds (keys and clicks on their way to it), or once `bound` has
    // passed without that. At once where the back end hands a page no input of its own.
    virtual void settle_input(std::string_view /*label*/, std::chrono::milliseconds /*bound*/,
                              std::function<void()> settled) {
        settled();
    }
    // The system's dialogs and opener for the plug-ins; nothing where the back end has none.
    virtual DialogHost* dialog_host() { return nullptr; }
    virtual OpenerHost* opener_host() { return nullptr; }

    AppCore* core = nullptr;
};

class Window {
  public:
    Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    Status show() const;
    Status hide() const;
    Status set_focus() const;
    Status set_title(const std::string& title) const;
    Result<bool> is_visible() const;
    Status close() const;
    Status minimize() const;
    Status maximize() const;
    Status unmaximize() const;
    Result<bool> is_maximized() const;
    Status start_dragging() const;

  private:
    std::shared_ptr<AppCore> core_;
    std::string label_;
};

// The calling web view of a request; its window holds it.
struct Webview {
    std::string label;
    std::string window_label;
    Origin origin;
};

class AppHandle {
  public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    // Registers a shared state; false when one of that type is registered already.
    template <typename T>
    bool manage(std::shared_ptr<T> state) const {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(state)));
    }
    template <typename T>
    std::shared_ptr<T> try_state() const {
        return std::static_pointer_cast<T>(find_state(typeid(T)));
    }

    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;
    Result<Window> create_window(const WindowConfig& config) const;

    void emit(std::string_view event, const Json& payload) const;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) const;
    // As emit, with the payload already written as JSON text: for payloads whose key order is fixed.
    void emit_json_text(std::string_view event, const std::string& payload_json) const;

    // Asks the main loop to end with the code, once every open page has written what it holds (at most the
    // bound of ExitSaves); fails when the request cannot reach the loop.
    Status exit(int code) const;
    bool run_on_main(std::function<void()> fn) const;
    TaskRuntime& runtime() const;

    const ApplicationContext& context() const;
    const Paths& paths() const;
    bool valid() const { return core_ != nullptr; }
    const std::shared_ptr<AppCore>& core() const { return core_; }

  private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> state) const;
    std::shared_ptr<void> find_state(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

// A request for one command, handed whole to the command handler or a plug-in.
struct Request {
    std::string cmd;
    Payload payload;
    Webview webview;
    AppHandle app;
    std::vector<CommandGrant> grants;
    Responder responder;
};

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called in registration order while the application is built. May end the process.
    virtual Status initialize(const AppHandle&) { return {}; }
    // Handles "plugin:<name>|<command>"; false when the plug-in has no such command.
    virtual bool handle(std::string_view command, Request& request) {
        (void)command;
        (void)request;
        return false;
    }
    virtual std::string page_script() const { return {}; }
};

enum class RunEventKind { Ready, ExitRequested, Exit };
struct RunEvent {
    RunEventKind kind;
    int code = 0;
};

using SetupHook = std::function<Status(const AppHandle&)>;
using PageLoadHook = std::function<void(const AppHandle&, const Webview&, const PageLoad&)>;
using CommandHandler = std::function<bool(Request)>;
using RunEventHook = std::function<void(const AppHandle&, const RunEvent&)>;

// Everything the application shares between its parts; owned through AppHandle.
struct AppCore {
    std::shared_ptr<const ApplicationContext> context;
    Paths paths;
    std::unique_ptr<Backend> backend;
    TaskRuntime runtime;
    PageLoadHook page_load_hook;
    SetupHook setup_hook;
    CommandHandler command_handler;
    RunEventHook run_event_hook;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::mutex states_mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;
    std::atomic<bool> exiting{false};
    int exit_code = 0;
    ExitSaves exit_saves;
    std::weak_ptr<AppCore> self;

    AppHandle handle() { return AppHandle(self.lock()); }
    // Nothing when a grant admits this caller's calls of `cmd`, else the refusal every road gives. A transport
    // judges a caller with it before the call costs it anything (a body read, a text held); any thread.
    std::optional<std::string> refusal(const Webview& caller, std::string_view cmd) const;
    // Entry points for back ends, all on the main loop's thread.
    // A call that throws is refused, never more.
    void on_invoke(Request request);
    void on_page_load(const Webview& webview, const PageLoad& load);
    void on_window_destroyed();
    // Window `label` is to close by another hand than its own page's: the window manager's (Alt+F4, a
    // taskbar's close), where the user `can_ask`, or another page's. Its page writes what it holds first, and
    // where the user can be asked may keep the window to ask them. `decided` then runs on the main loop with
    // whether the window is to close.
    void on_close_requested(const std::string& label, bool can_ask, std::function<void(bool close)> decided);

  private:
    void dispatch(Request request);
};

class App {
  public:
    AppHandle handle() const { return AppHandle(core_); }
    // Runs the event loop; returns the exit code after the Exit event has been handled.
    int run(RunEventHook hook);

  private:
    friend class Builder;
    std::shared_ptr<AppCore> core_;
};

class Builder {
  public:
    template <typename T>
    Builder& manage(std::shared_ptr<T> state) {
        states_.emplace_back(typeid(T), std::static_pointer_cast<void>(std::move(state)));
        return *this;
    }
    Builder& on_page_load(PageLoadHook hook);
    Builder& setup(SetupHook hook);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);

    // Creates the application and initialises the plug-ins in their order of registration.
    Result<App> build(std::shared_ptr<const ApplicationContext> context, Paths paths, std::unique_ptr<Backend> backend);

  private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
    PageLoadHook page_load_hook_;
    SetupHook setup_hook_;
    CommandHandler command_handler_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace fw
