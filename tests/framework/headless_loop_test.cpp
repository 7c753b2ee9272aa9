// The headless event loop with callers that take its turn: whatever the load (calls one by one on an idle
// loop, bursts from many threads, calls mixed with posted work and asynchronous replies), every call is
// answered, every posted piece of work runs, and no two pieces of loop work ever run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "framework/headless/backend.h"
#include "framework/standard_paths.h"

namespace {

using namespace std::chrono_literals;

// Counts loop work that overlaps other loop work.
struct Exclusive {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    void enter() {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
    }
    void leave() { inside.fetch_sub(1); }
};

class LoopTurns : public ::testing::Test {
  protected:
    Exclusive exclusive;
    std::atomic<int> async_replies{0};
    std::atomic<bool> body_finished{false};
    std::atomic<bool> loop_ended_after_body{false};
    fw::headless::HeadlessBackend* backend = nullptr;
    std::optional<fw::App> app;
    std::thread loop;

    void SetUp() override {
        auto context = std::make_shared<fw::ApplicationContext>();
        for (const char* cmd : {"probe", "probe_async", "probe_exit"})
            context->permissions.allowed[cmd].push_back(fw::CommandGrant{.local = true, .windows = {"main"}});
        fw::Builder builder;
        builder.invoke_handler([this](fw::Request request) {
            exclusive.enter();
            if (request.cmd == "probe_exit") {
                (void)request.app.exit(0);
                std::this_thread::sleep_for(30ms);
                body_finished = true;
                request.responder.resolve("null");
            } else if (request.cmd == "probe_async") {
                // Answered from a worker, as asynchronous commands are.
                request.app.runtime().spawn([this, responder = request.responder] {
                    ++async_replies;
                    responder.resolve("\"later\"");
                });
            } else {
                request.responder.resolve("\"now\"");
            }
            exclusive.leave();
            return true;
        });
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        backend = made.get();
        auto built = builder.build(context, fw::standard_paths("com.tarnis.loop-test"), std::move(made));
        ASSERT_TRUE(built) << built.error();
        app.emplace(std::move(*built));
        loop = std::thread([this] {
            app->run({});
            loop_ended_after_body = body_finished.load();
        });
        ASSERT_TRUE(backend->wait_started(60s)) << "the loop did not start";
    }

    void TearDown() override {
        if (app)
            (void)app->handle().exit(0);
        if (loop.joinable())
            loop.join();
    }

    fw::InvokeReply call(const char* cmd) {
        return backend->call("main", "main", fw::Origin::Local(), cmd, fw::Payload{});
    }
};

}  // namespace

TEST_F(LoopTurns, EveryCallAndEveryPostedTaskRunsOnePieceAtATime) {
    struct Load {
        const char* name;
        int threads;
        int calls;  // each
        std::chrono::microseconds gap;
        bool with_posts;  // each call also posts a piece of work to the loop
        bool async;       // the calls are answered from workers
    };
    const Load loads[] = {
        {"idle: one call at a time, the loop asleep in between", 1, 20, 2ms, false, false},
        {"burst: many threads calling at once", 8, 500, 0us, false, false},
        {"mixed: calls, posted work and asynchronous replies", 4, 300, 20us, true, true},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        std::atomic<int> answered{0};
        std::atomic<int> posted_ran{0};
        const int async_before = async_replies;
        std::vector<std::thread> callers;
        for (int t = 0; t < load.threads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < load.calls; ++i) {
                    const bool async = load.async && (i + t) % 3 == 0;
                    auto reply = call(async ? "probe_async" : "probe");
                    if (reply.ok && reply.json == (async ? "\"later\"" : "\"now\""))
                        ++answered;
                    if (load.with_posts) {
                        EXPECT_TRUE(backend->post([&] {
                            exclusive.enter();
                            ++posted_ran;
                            exclusive.leave();
                        }));
                    }
                    if (load.gap > 0us)
                        std::this_thread::sleep_for(load.gap);
                }
            });
        }
        for (auto& caller : callers)
            caller.join();
        // Posted work still queued runs on the loop: wait for a marker behind it.
        std::promise<void> drained;
        ASSERT_TRUE(backend->post([&] { drained.set_value(); }));
        ASSERT_EQ(drained.get_future().wait_for(60s), std::future_status::ready);

        EXPECT_EQ(answered, load.threads * load.calls);
        EXPECT_EQ(posted_ran, load.with_posts ? load.threads * load.calls : 0);
        if (load.async) {
            EXPECT_GT(async_replies - async_before, 0);
        }
        EXPECT_EQ(exclusive.overlaps, 0);
    }
}

TEST_F(LoopTurns, AnExitWaitsForTheCallThatHoldsTheLoop) {
    // The call's body asks the app to end and goes on working; the loop ends only after the call returns.
    auto reply = call("probe_exit");
    EXPECT_TRUE(reply.ok);
    loop.join();
    EXPECT_TRUE(loop_ended_after_body);
    EXPECT_EQ(call("probe").json, "\"the event loop is not running\"");
}

TEST_F(LoopTurns, ACallWhoseReplyTheEndingLoopDropsIsStillAnswered) {
    // The loop is held while an exit and then a call queue up behind it; the exit ends the loop, which drops
    // the call unrun. Its caller still gets an answer instead of a broken promise.
    std::promise<void> release;
    ASSERT_TRUE(backend->post([held = release.get_future().share()] { held.wait(); }));
    ASSERT_TRUE(app->handle().exit(0));
    auto reply = backend->invoke("main", "main", fw::Origin::Local(), "probe", fw::Payload{});
    release.set_value();
    ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
    auto answer = reply.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"the event loop is not running\"");
}
