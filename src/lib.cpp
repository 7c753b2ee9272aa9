/*
 * Starts the desktop application, fills its shared state, and shuts its helper services down at
 * exit. run sets up logging first, lets build_application assemble the plugins, command handler
 * and context, and then enters the event loop. The setup hook registers the state objects that
 * later handlers look up by type, then creates the main window and hides it. The page load, the
 * frontend's ready call or a delayed fallback reveals that window. on_run_event installs the
 * signal handling once the loop is ready and stops the services on the exit event.
 */
#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/registry.h"
#include "commands/logs.h"
#include "commands/update/download_state.h"
#include "context/context.h"
#include "core/log.h"
#include "director/current_project.h"
#include "director_service/handle.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/fs.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/single_instance.h"
#include "framework/quit_signals.h"
#include "framework/standard_paths.h"
#include "jimeng/runner.h"
#include "lib/dispatch.h"
#include "phone_pilot/mod/server_control.h"
#include "phone_pilot/mod/state.h"
#include "relay/config.h"
#include "relay/device.h"
#include "voice_service/handle.h"

namespace app_lib {
namespace {

constexpr std::string_view kTarget = "app_lib";
constexpr size_t kContextStackSize = 8 * 1024 * 1024;
// How long the exit lets a stopped pilot server close its connections before the process ends.
constexpr std::chrono::milliseconds kPilotWindDown{2000};

// Builds the generated context on a thread of its own with an 8 MiB stack and waits for it.
Result<std::shared_ptr<const fw::ApplicationContext>> build_context_on_big_stack(
    std::shared_ptr<const fw::FileProvider> files, const sidecar::Settings& sidecars) {
    // Lives on this function's stack and is handed to the thread by address. That holds because
    // the thread is joined before the function returns, which also keeps the caller's `sidecars`
    // reference valid for the thread.
    struct Job {
        std::shared_ptr<const fw::FileProvider> files;
        const sidecar::Settings* sidecars;
        std::shared_ptr<const fw::ApplicationContext> context;
        std::string error;
    } job;
    job.files = std::move(files);
    job.sidecars = &sidecars;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackSize);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* job = static_cast<Job*>(arg);
            pthread_setname_np(pthread_self(), "generated-ctx");
            // An exception leaving a thread's start function would terminate the process, so its
            // text is carried back in the job instead.
            try {
                auto built = context::build_generated_context(*job->sidecars);
                built.files = std::move(job->files);
                job->context = std::make_shared<const fw::ApplicationContext>(std::move(built));
            } catch (const std::exception& e) {
                job->error = e.what();
            }
            return nullptr;
        },
        &job);
    // Destroying the attributes does not affect a thread already created with them, and doing it
    // before the check covers the failure path too.
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number rather than setting errno. On failure there is no
    // thread to join.
    if (rc != 0)
        return std::unexpected(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
    pthread_join(thread, nullptr);
    // The job may be read only after the join; an empty context then means that building it threw.
    if (!job.context)
        return std::unexpected("the generated application context failed during its creation: " + job.error);
    return job.context;
}

}  // namespace

// Several paths can call this for the same window. The steps are independent: a failed show is
// logged and focus is still attempted.
void reveal_main_window(const fw::AppHandle& app) {
    auto window = app.window("main");
    if (!window) {
        LOG_WARN(kTarget, "main window not found while trying to reveal UI");
        return;
    }
    if (auto shown = window->show(); !shown)
        LOG_WARN(kTarget, "failed to show main window: {}", shown.error());
    if (auto focused = window->set_focus(); !focused) {
        LOG_WARN(kTarget, "failed to focus main window: {}", focused.error());
    }
}

void on_main_page_load(const fw::AppHandle& app, const fw::Webview& webview, const fw::PageLoad&) {
    if (webview.label != "main")
        return;
    LOG_INFO(kTarget, "main page loaded, revealing main window");
    reveal_main_window(app);
}

// Blocks its thread for the whole delay, so it has to run away from the main thread. If the
// visibility query fails, the window counts as hidden and is revealed anyway.
void reveal_main_window_fallback(const fw::AppHandle& app, std::chrono::milliseconds delay, const core::Clock& clock) {
    clock.sleep_for(delay);
    if (auto window = app.window("main")) {
        auto visible = window->is_visible();
        if (visible && *visible)
            return;
    }
    LOG_WARN(kTarget, "frontend_ready timeout after {}ms, forcing main window reveal", delay.count());
    reveal_main_window(app);
}

void on_second_instance(const fw::AppHandle& app, std::vector<std::string>, std::string) {
    auto window = app.window("main");
    if (!window)
        return;
    (void)window->show();
    (void)window->set_focus();
}

void frontend_ready(const fw::AppHandle& app) {
    LOG_INFO(kTarget, "frontend_ready received, revealing main window");
    reveal_main_window(app);
}

// When the framework refuses to exit, the process is ended directly with code 0. _Exit runs no
// destructors or exit handlers and need not flush streams, so all open output is flushed just
// before it.
Status exit_app(const fw::AppHandle& app) {
    if (auto status = app.exit(0); !status) {
        LOG_ERROR("framework::app", "failed to exit: {}", status.error());
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return {};
}

// State is registered before the window is created, so commands sent by its page can find it. An
// error from the relay configuration, a missing "main" entry or a failed window creation ends the
// setup; a failed hide is only logged.
Status setup_app(const fw::AppHandle& app, const StartOptions& options) {
    const auto& config = app.context().config;
    relay::set_keyring_service_name(config.identifier);
    relay::RelaySettings relay_settings;
    if (options.relay_url)
        relay_settings.server_url = *options.relay_url;
    app.manage(TRY(relay::new_relay_config(relay_settings)));
    app.manage(std::make_shared<director_service::TarnisSidecar>(options.sidecars));
    app.manage(std::make_shared<voice_service::TarnisVoiceSidecar>(options.sidecars));
    // Unset from start-up until the main window names the project it has open.
    app.manage(std::make_shared<director::DirectorProject>());
    app.manage(phone_pilot::new_phone_pilot_state());
    app.manage(std::make_shared<::ai::AiProviders>(options.ai_providers));
    app.manage(std::make_shared<jimeng::JimengSettings>());
    // Empty until the first download of this run.
    app.manage(std::make_shared<commands::update::DownloadSlot>());
    relay::init_device_identity(app);
    // Points into the window list of the application's configuration, so nothing is copied. The
    // first entry labelled "main" wins, and no other configured window is created here.
    const fw::WindowConfig* main_entry = nullptr;
    for (const auto& entry : config.windows) {
        if (entry.label == "main") {
            main_entry = &entry;
            break;
        }
    }
    if (!main_entry)
        return std::unexpected(std::string("missing main window config"));
    auto window = TRY(app.create_window(*main_entry));
    if (auto hidden = window.hide(); !hidden) {
        LOG_WARN(kTarget, "failed to hide main window on startup: {}", hidden.error());
    }
    auto delay = options.reveal_fallback_delay;
    const core::Clock* clock = options.reveal_clock;
    // The task outlives this call, so it captures its own copies of the handle and the delay
    // instead of `options`. The clock is still a raw pointer and must stay alive until the
    // fallback has finished.
    app.runtime().spawn([app, delay, clock] { reveal_main_window_fallback(app, delay, *clock); });
    return {};
}

void stop_sidecars(const fw::AppHandle& app) {
    director_service::stop_director_sidecar(app);
    voice_service::stop_voice_sidecar(app);
}

// Acts on the exit event alone. The stopping flag is raised first and not waited on: it is the one
// whose address run_jimeng_cli gives to the process runner, as both get the settings from
// jimeng_settings.
void stop_services_on_exit(const fw::AppHandle& app, const fw::RunEvent& event) {
    if (event.kind != fw::RunEventKind::Exit)
        return;
    // Jimeng tool runs still going are killed rather than left behind.
    jimeng::jimeng_settings(app)->stopping->store(true);
    stop_sidecars(app);
    // Without a registered pilot state there is nothing to stop. Otherwise the wait is bounded:
    // after 2000 ms a warning is logged and the exit goes on.
    if (auto pilot = app.try_state<phone_pilot::PhonePilotState>()) {
        phone_pilot::phone_pilot_stop(*pilot);
        if (!phone_pilot::wait_for_pilot_threads(kPilotWindDown))
            LOG_WARN(kTarget, "phone pilot still closing after {}ms", kPilotWindDown.count());
    }
}

void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
    // The callback keeps its own copy of the handle because it can run long after this event. It
    // stops only the two sidecars; the tool runs and the pilot server are dealt with on the exit
    // event.
    if (event.kind == fw::RunEventKind::Ready)
        fw::quit_on_signals(app, [app] { stop_sidecars(app); });
    if (event.kind == fw::RunEventKind::Exit)
        LOG_INFO(kTarget, "Tarnis Vastrel exiting with code {}", event.code);
    stop_services_on_exit(app, event);
}

Result<fw::App> build_application(const StartOptions& options, const commands::logs::InstalledLogs& logs) {
    fw::Builder builder;
    builder.manage(logs.buffer)
        .manage(logs.writer)
        .on_page_load(on_main_page_load)
        .setup([options](const fw::AppHandle& app) {
            auto status = setup_app(app, options);
            if (!status && options.tell_start_failure)
                options.tell_start_failure(status.error());
            return status;
        })
        .plugin(std::make_unique<fw::plugins::Opener>())
        .plugin(std::make_unique<fw::plugins::Dialog>())
        .plugin(std::make_unique<fw::plugins::FileSystem>());
    if (options.single_instance) {
        builder.plugin(std::make_unique<fw::plugins::SingleInstance>(on_second_instance, std::filesystem::path(),
                                                                     options.second_launch));
    }
    builder.invoke_handler(options.command_handler ? options.command_handler : dispatch_command);

    // A context supplied in the options is used as it is; otherwise one is generated on the
    // big-stack thread. The standard paths come from the identifier in the context, so this step
    // must precede them.
    auto context = options.context;
    if (!context)
        context = TRY(build_context_on_big_stack(options.embedded_files, options.sidecars));
    auto paths = fw::standard_paths(context->config.identifier);
    return builder.build(context, std::move(paths), options.make_backend());
}

// The result tells how far the run got: kStartFailedExitCode when logging or building fails, the
// application's own code after a normal run, and 101 when an exception escapes the event loop.
int run(StartOptions options, int console_fd) {
    const auto failed = [&options](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        if (options.tell_start_failure)
            options.tell_start_failure(text);
        return kStartFailedExitCode;
    };
    // Comes before the first log line, and build_application needs the resulting buffer and
    // writer. A failure here can be reported only through stderr and the callback.
    auto logs = commands::logs::install_log_pipeline({.console_fd = console_fd});
    if (!logs)
        return failed("failed to set global default subscriber: " + logs.error());
    LOG_INFO(kTarget, "Tarnis Vastrel starting...");
    // Whatever start-up or the run meets (a folder name, an environment value) ends it with a plain error,
    // never an abort.
    auto thrown = [] {
        // Rethrows the exception being handled to find its type, so this may be called only inside
        // a catch block; with no active exception, the bare throw would terminate the process.
        try {
            throw;
        } catch (const std::exception& e) {
            return std::string(e.what());
        } catch (...) {
            return std::string("an unknown exception");
        }
    };
    // The empty error is only a starting value: the try block or its handler replaces it before it
    // is tested.
    Result<fw::App> app = std::unexpected(std::string());
    try {
        app = build_application(options, *logs);
    } catch (...) {
        app = std::unexpected(thrown());
    }
    if (!app)
        return failed("error while building application: " + app.error());
    try {
        return app->run(on_run_event);
    } catch (...) {
        const std::string why = thrown();
        LOG_ERROR(kTarget, "the application ended abnormally: {}", why);
        std::fprintf(stderr, "error while running application: %s\n", why.c_str());
    }
    return 101;
}

}  // namespace app_lib
