/*
 * Builds the application on a headless back end and runs its event loop on loop_, while the test's
 * thread sends commands through backend_. The constructor settles the environment first, then
 * builds the app, starts the thread and returns once the loop has run a posted function. The run's
 * exit code travels through exit_promise_ to exit_future_, which the constructor and wait_exit()
 * both read. The destructor asks the app to exit and joins the thread.
 */
#include "support/headless_app.h"

#include <cstdlib>
#include <stdexcept>

namespace test_support {

app_lib::StartOptions HeadlessApp::default_options() {
    app_lib::StartOptions options;
    options.single_instance = false;
    options.reveal_fallback_delay = std::chrono::seconds(60);
    return options;
}

HeadlessApp::HeadlessApp(app_lib::StartOptions options, Setup setup)
    : exit_future_(exit_promise_.get_future().share()) {
    // Never touch the real user's folders: a test that did not choose its own gets temporary ones.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME alone decides: /tmp/x/data leaves the folders as they are, while an unset
    // value or /home/x/data replaces data, config and home together. This comes before the loop
    // thread starts, because setenv must not race with other threads reading the environment.
    if (!data_home || !std::string_view(data_home).starts_with("/tmp/")) {
        home_.emplace();
        ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
        ::setenv("HOME", home_->path().c_str(), 1);
        if (!std::getenv("XDG_RUNTIME_DIR"))
            ::setenv("XDG_RUNTIME_DIR", home_->path().c_str(), 1);
    }
    logs_.buffer = std::make_shared<commands::logs::LogBuffer>(commands::logs::kLogBufferLimit);
    logs_.writer = std::make_shared<commands::logs::ProjectLogWriter>();
    // Ownership goes to the caller and backend_ only borrows, so this factory must have run before
    // backend_ is used below.
    options.make_backend = [this, prepare = setup.prepare_backend] {
        auto backend = std::make_unique<fw::headless::HeadlessBackend>();
        if (prepare)
            prepare(*backend);
        backend_ = backend.get();
        return backend;
    };
    auto built = app_lib::build_application(options, logs_);
    if (!built)
        throw std::runtime_error("build failed: " + built.error());
    app_ = std::move(*built);
    // A hook from the test replaces the default one, so services are then stopped on exit only if
    // that hook does it.
    auto hook = setup.run_hook ? setup.run_hook : fw::RunEventHook(app_lib::stop_services_on_exit);
    loop_ = std::thread([this, hook] { exit_promise_.set_value(app_.run(hook)); });
    if (!backend_->wait_started(kLoopWait)) {
        // A zero wait only polls: ready means run() has already returned. The thread must be
        // joined before the throw, since destroying a joinable std::thread terminates the process.
        if (exit_future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            loop_.join();
            throw std::runtime_error("the app ended with " + std::to_string(exit_future_.get()) +
                                     " before its loop started");
        }
        loop_.detach();  // stuck in its start: nothing to join, and the test fails
        throw std::runtime_error("the app's loop did not start within a minute");
    }
    sync_with_loop();
}

HeadlessApp::~HeadlessApp() {
    (void)app_.handle().exit(0);
    loop_.join();
}

fw::InvokeReply HeadlessApp::invoke(const std::string& cmd, fw::Json args, const std::string& window,
                                    fw::Origin origin) {
    fw::Payload payload;
    payload.value = std::move(args);
    auto future = invoke_async(cmd, std::move(payload), window, std::move(origin));
    return reply_within(future, cmd);
}

// get() empties the future, so each one can be passed here only once.
fw::InvokeReply HeadlessApp::reply_within(std::future<fw::InvokeReply>& reply, const std::string& cmd) {
    if (reply.wait_for(kLoopWait) != std::future_status::ready)
        throw std::runtime_error("no reply for " + cmd + " within a minute");
    return reply.get();
}

std::future<fw::InvokeReply> HeadlessApp::invoke_async(const std::string& cmd, fw::Payload payload,
                                                       const std::string& window, fw::Origin origin) {
    return backend_->invoke(window, window, std::move(origin), cmd, std::move(payload));
}

// The future is shared, so repeated calls return the same code; a timeout throws but leaves the
// app running.
int HeadlessApp::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_future_.wait_for(timeout) != std::future_status::ready)
        throw std::runtime_error("app did not exit");
    return exit_future_.get();
}

void HeadlessApp::sync_with_loop() {
    // The promise travels with the posted function: if the loop ends before running it, dropping the
    // function breaks the promise and the wait ends all the same.
    auto done = std::make_shared<std::promise<void>>();
    // Must be taken before the move below, which leaves `done` null.
    auto future = done->get_future();
    if (!backend_->post([done = std::move(done)] { done->set_value(); }))
        return;
    if (future.wait_for(kLoopWait) != std::future_status::ready)
        throw std::runtime_error("the loop ran no posted function within a minute");
}

}  // namespace test_support
