// Whatever a command, a plug-in or a reply made after its call returned throws, only that call is refused,
// with why in the log, and the loop goes on answering.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "framework/headless/backend.h"
#include "framework/standard_paths.h"

namespace {

using namespace std::chrono_literals;

// Its handle throws for whatever command is routed to it. std::out_of_range derives from
// std::exception, so the refusal expected below can quote its what() text, "plug-in fault".
struct Throwing final : fw::Plugin {
    std::string_view name() const override { return "throwing"; }
    bool handle(std::string_view, fw::Request&) override { throw std::out_of_range("plug-in fault"); }
};

TEST(ThrownCalls, AreRefusedAndTheLoopGoesOn) {
    auto context = std::make_shared<fw::ApplicationContext>();
    // Each command is granted to the local page in the window "main", so a call gets as far as the
    // code that throws; the refusal texts below are those of a throw, not of a missing grant.
    for (const char* cmd : {"throws", "throws_anything", "throws_later", "plugin:throwing|any", "fine"})
        context->permissions.allowed[cmd].push_back(fw::CommandGrant{.local = true, .windows = {"main"}});
    fw::Builder builder;
    builder.plugin(std::make_unique<Throwing>());
    builder.invoke_handler([](fw::Request request) {
        if (request.cmd == "throws")
            throw std::runtime_error("command fault");
        // An int has no what(), so this refusal can only say "an unknown exception".
        if (request.cmd == "throws_anything")
            throw 7;
        if (request.cmd == "throws_later") {
            // A reply made on a worker after the call returned, as the dialogs' answers are.
            request.app.runtime().spawn([responder = request.responder] {
                // The handler has returned true by the time this throws, so nothing around the
                // handler call can catch it; guard_call turns the exception into the reply. The
                // responder is captured by value because the request belongs to the handler's
                // call.
                fw::guard_call(responder, "throws_later", [] { throw std::runtime_error("late fault"); });
            });
            return true;
        }
        request.responder.resolve("\"fine\"");
        return true;
    });
    auto made = std::make_unique<fw::headless::HeadlessBackend>();
    auto* backend = made.get();
    auto built = builder.build(context, fw::standard_paths("com.tarnis.thrown-test"), std::move(made));
    ASSERT_TRUE(built) << built.error();
    // run holds its thread until the exit, so it gets one of its own while the test thread sends
    // calls and waits for their replies.
    std::thread loop([&] { built->run({}); });
    ASSERT_TRUE(backend->wait_started(60s)) << "the loop did not start";

    const std::pair<const char*, const char*> refused[] = {
        {"throws", R"("command throws ended abnormally: command fault")"},
        {"throws_anything", R"("command throws_anything ended abnormally: an unknown exception")"},
        {"throws_later", R"("command throws_later ended abnormally: late fault")"},
        {"plugin:throwing|any", R"("command plugin:throwing|any ended abnormally: plug-in fault")"},
    };
    for (const auto& [cmd, refusal] : refused) {
        // get() waits for the reply, so each throw is dealt with before the next call goes out,
        // and the call to "fine" after the loop shows that all four left the event loop working.
        auto reply = backend->invoke("main", "main", fw::Origin::Local(), cmd, fw::Payload{}).get();
        EXPECT_FALSE(reply.ok) << cmd;
        EXPECT_EQ(reply.json, refusal);
    }
    EXPECT_EQ(backend->invoke("main", "main", fw::Origin::Local(), "fine", fw::Payload{}).get().json, "\"fine\"");
    (void)built->handle().exit(0);
    // The thread uses built by reference, so it has to end before built goes out of scope.
    loop.join();
}

}  // namespace
