// The start function, the setup hook, the exit hook and the main-window reveal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/settings.h"
#include "commands/logs.h"
#include "core/clock.h"
#include "core/result.h"
#include "framework/app.h"
#include "framework/plugins/single_instance.h"
#include "relay/config.h"
#include "sidecar/settings.h"

namespace app_lib {

inline constexpr std::chrono::milliseconds kRevealFallbackDelay{3500};
// The exit code of every failure to start (the same as another instance of this account holding the
// runtime folder, fw::plugins::kAnotherInstanceExitCode: the message tells them apart).
inline constexpr int kStartFailedExitCode = fw::kStartFailedExitCode;

// What start-up may vary: the back end (real windows or headless) and, for tests, the reveal delay.
struct StartOptions {
    std::function<std::unique_ptr<fw::Backend>()> make_backend;
    std::chrono::milliseconds reveal_fallback_delay = kRevealFallbackDelay;
    // What waits out that delay; tests hold it to order the fallback after their own steps. It outlives
    // the app.
    const core::Clock* reveal_clock = &core::system_clock();
    // The single-instance plug-in; off only for tests that build several apps in one process.
    bool single_instance = true;
    // What a second launch on a busy runtime folder does: the product hands over to the running
    // instance; tarnis-headless refuses, so its input is never dropped without a word.
    fw::plugins::SecondLaunch second_launch = fw::plugins::SecondLaunch::HandOver;
    // Tests may supply their own context and command handler; the product builds the generated context
    // and dispatches to its own command table.
    std::shared_ptr<const fw::ApplicationContext> context;
    // The embedded front-end files the generated context serves (the program links them in).
    std::shared_ptr<const fw::FileProvider> embedded_files;
    fw::CommandHandler command_handler;
    // Another relay base address in place of the built-in one: tarnis-headless --relay-url and tests point
    // the relay connection at a local fake; the product never sets it.
    std::optional<std::string> relay_url;
    // Where the AI providers reach their vendors and how they wait: tarnis-headless --ark-url and
    // --siliconflow-url and tests point them at local fakes; the product keeps the defaults.
    ::ai::ProviderSettings ai_providers;
    // Where the sidecar programs are found, their ports, probe limits and waits; tests use their own.
    sidecar::Settings sidecars;
    // Tells the user why the program could not start, beyond standard error (the real window shows a
    // native message and returns once it is closed); called before start-up ends with kStartFailedExitCode.
    std::function<void(const std::string& reason)> tell_start_failure;
};

// Steps 3 to 5 of start-up: the builder with its nine settings, the context thread, the build.
Result<fw::App> build_application(const StartOptions& options, const commands::logs::InstalledLogs& logs);

// The whole start-up; returns the process's exit code. `console_fd` is where the console log goes.
int run(StartOptions options, int console_fd = 1);

Status setup_app(const fw::AppHandle& app, const StartOptions& options);
// Ends both sidecar programs this run started, each with its whole process group; idempotent and safe from
// any thread (each child is taken out of its handle once).
void stop_sidecars(const fw::AppHandle& app);
void stop_services_on_exit(const fw::AppHandle& app, const fw::RunEvent& event);
// The run-event hook of the program and of tarnis-headless: once the loop runs, SIGINT, SIGTERM and SIGHUP
// ask the application to quit (fw::quit_on_signals), so that the exit runs stop_services_on_exit as when
// the window closes; a second one cuts short only the wait for the pages, and a third, which ends the
// process at once, still stops the sidecars first.
void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

void reveal_main_window(const fw::AppHandle& app);
void on_main_page_load(const fw::AppHandle& app, const fw::Webview& webview, const fw::PageLoad& load);
void reveal_main_window_fallback(const fw::AppHandle& app, std::chrono::milliseconds delay);
void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd);

// Command bodies of the shell.
void frontend_ready(const fw::AppHandle& app);
Status exit_app(const fw::AppHandle& app);

}  // namespace app_lib
