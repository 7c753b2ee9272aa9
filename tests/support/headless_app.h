// The real start-up on the headless back end, in the test's process: the event loop runs on its own
// thread until the harness is destroyed or the app exits.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "commands/logs.h"
#include "framework/headless/backend.h"
#include "lib.h"
#include "support/temp_dir.h"

namespace test_support {

class HeadlessApp {
  public:
    // What a test may change beyond the start options: the back end before start-up runs (to inject
    // failures), and the run-event hook (the product's exit hook by default).
    struct Setup {
        std::function<void(fw::headless::HeadlessBackend&)> prepare_backend;
        fw::RunEventHook run_hook;
    };
    explicit HeadlessApp(app_lib::StartOptions options = default_options(), Setup setup = {});
    ~HeadlessApp();

    static app_lib::StartOptions default_options();

    fw::headless::HeadlessBackend& backend() { return *backend_; }
    fw::AppHandle handle() const { return app_.handle(); }
    const commands::logs::InstalledLogs& logs() const { return logs_; }

    // Invokes as a local page of `window` and waits for the reply.
    fw::InvokeReply invoke(const std::string& cmd, fw::Json args = fw::Json::object(),
                           const std::string& window = "main", fw::Origin origin = fw::Origin::Local());
    std::future<fw::InvokeReply> invoke_async(const std::string& cmd, fw::Payload payload,
                                              const std::string& window = "main",
                                              fw::Origin origin = fw::Origin::Local());
    // The reply `invoke_async` promised for `cmd`; throws when none came within a minute.
    static fw::InvokeReply reply_within(std::future<fw::InvokeReply>& reply, const std::string& cmd);
    // Waits until the loop has ended; returns the run's exit code.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs a function on the main loop and waits for it (tests use it to sequence after posted work).
    void sync_with_loop();

  private:
    // How long the loop may take to start, answer or run posted work: only a bound on a hang, generous for a
    // sanitized build on two busy cores.
    static constexpr std::chrono::seconds kLoopWait{60};
    // The app's data, config and runtime folders, unless the test chose its own.
    std::optional<TempDir> home_;
    commands::logs::InstalledLogs logs_;
    fw::headless::HeadlessBackend* backend_ = nullptr;
    fw::App app_;
    std::thread loop_;
    std::promise<int> exit_promise_;
    std::shared_future<int> exit_future_;
};

}  // namespace test_support
