// Every end first asks the open pages to write what they hold: the program's exit waits for each listening
// page's answer (or its going), at most the bound; the window manager's close of one window asks that
// window's page alone, which may keep it open, as does another page's close, which nothing keeps; a page that
// never answers does not hold the end. Each page is asked only once it has taken the input its window holds,
// and the end waits for every window's input, listening or not, at most a bound of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "framework/headless/backend.h"
#include "framework/standard_paths.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;

constexpr auto kEvent = "tarnis://save-before-exit";

// A back end whose windows' input comes in when the test says so, once it holds it: keys still on their way.
class InputOnItsWay : public fw::headless::HeadlessBackend {
  public:
    std::atomic<bool> hold{false};

    void settle_input(std::string_view label, std::chrono::milliseconds, std::function<void()> settled) override {
        if (!hold)
            return settled();
        std::lock_guard lock(mutex_);
        on_its_way_.emplace(label, std::move(settled));
    }
    std::set<std::string> on_its_way() const {
        std::lock_guard lock(mutex_);
        std::set<std::string> labels;
        for (const auto& [label, settled] : on_its_way_)
            labels.insert(label);
        return labels;
    }
    // The page of `label` takes its input, on the loop as a real one does.
    void take(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto it = on_its_way_.find(label);
        ASSERT_NE(it, on_its_way_.end()) << label << " holds no input";
        post(std::move(it->second));
        on_its_way_.erase(it);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::function<void()>, std::less<>> on_its_way_;
};

class ExitSaves : public ::testing::Test {
  protected:
    InputOnItsWay* backend = nullptr;
    std::optional<fw::App> app;
    std::thread loop;
    std::promise<void> ended;
    std::future<void> ended_future = ended.get_future();
    std::atomic<int> exit_requests{0};

    void start(std::chrono::milliseconds bound = 3s) {
        auto context = std::make_shared<fw::ApplicationContext>();
        for (const char* cmd :
             {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|saved_for_exit", "plugin:window|close"}) {
            context->permissions.allowed[cmd].push_back(
                fw::CommandGrant{.local = true, .windows = {"main", "desk", "other"}});
        }
        auto made = std::make_unique<InputOnItsWay>();
        backend = made.get();
        auto built = fw::Builder().build(context, fw::standard_paths("com.tarnis.exit-saves-test"), std::move(made));
        ASSERT_TRUE(built) << built.error();
        app.emplace(std::move(*built));
        app->handle().core()->exit_saves.bound = bound;
        loop = std::thread([this] {
            app->run([this](const fw::AppHandle&, const fw::RunEvent& event) {
                if (event.kind == fw::RunEventKind::ExitRequested)
                    ++exit_requests;
            });
            ended.set_value();
        });
        ASSERT_TRUE(backend->wait_started(60s)) << "the loop did not start";
        for (const char* label : {"main", "desk", "other"})
            ASSERT_TRUE(app->handle().create_window(fw::WindowConfig{.label = label}));
    }

    void TearDown() override {
        if (app) {
            // The pages go first: nothing is left to wait for.
            for (const char* label : {"main", "desk", "other"})
                backend->trigger_page_load(label, fw::PageLoadEvent::Started, "app://localhost/");
            (void)app->handle().exit(0);
        }
        if (loop.joinable())
            loop.join();
    }

    fw::InvokeReply call(const std::string& label, const std::string& cmd, Json args) {
        fw::Payload payload;
        payload.value = std::move(args);
        return backend->call(label, label, fw::Origin::Local(), cmd, std::move(payload));
    }
    // The page of `label` listens to the event; the listener's id.
    long long listen(const std::string& label) {
        auto reply = call(label, "plugin:event|listen", {{"event", kEvent}, {"target", {{"kind", "Any"}}}});
        EXPECT_TRUE(reply.ok) << reply.json;
        return std::stoll(reply.json);
    }
    void answer(const std::string& label, long long round, bool cancel = false) {
        auto reply = call(label, "plugin:app|saved_for_exit", {{"round", round}, {"cancel", cancel}});
        EXPECT_TRUE(reply.ok) << reply.json;
    }
    // The save-before-exit events delivered so far, as {label, payload}.
    std::vector<std::pair<std::string, Json>> asked() const {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& event : backend->events()) {
            if (event.name == kEvent)
                out.emplace_back(event.target, Json::parse(event.payload_json));
        }
        return out;
    }
    std::vector<std::pair<std::string, Json>> wait_asked(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (asked().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(asked().size(), count) << "the pages were not asked to save";
        return asked();
    }
    bool has_ended(std::chrono::milliseconds within) {
        return ended_future.wait_for(within) == std::future_status::ready;
    }
};

TEST_F(ExitSaves, TheExitWaitsForEveryListeningPageAndForNoOther) {
    start();
    listen("main");
    listen("desk");
    call("other", "plugin:event|unlisten", {{"event", kEvent}, {"eventId", listen("other")}});
    (void)app->handle().exit(0);

    auto events = wait_asked(2);
    EXPECT_EQ(events.at(0).first, "desk");
    EXPECT_EQ(events.at(1).first, "main");
    EXPECT_EQ(events.at(0).second, events.at(1).second);
    EXPECT_EQ(events.at(0).second["canAsk"], false);
    const long long round = events.at(0).second["round"];

    // Nothing can stop this end: a cancel is not honoured.
    answer("main", round, true);
    answer("desk", round + 1);
    EXPECT_FALSE(has_ended(200ms)) << "ended before the desk answered its round";
    EXPECT_EQ(exit_requests, 0);
    answer("desk", round);
    EXPECT_TRUE(has_ended(60s));
    EXPECT_EQ(exit_requests, 1);
}

TEST_F(ExitSaves, APageThatGoesIsNotWaitedFor) {
    start();
    listen("main");
    listen("desk");
    // A page loaded anew has not listened yet.
    backend->trigger_page_load("main", fw::PageLoadEvent::Started, "app://localhost/");
    (void)app->handle().exit(0);
    ASSERT_EQ(wait_asked(1).at(0).first, "desk");
    EXPECT_FALSE(has_ended(200ms));
    // Its window closed while the exit waits (a browser's tab closed).
    ASSERT_TRUE(backend->window_op("desk", fw::WindowOp::Close));
    EXPECT_TRUE(has_ended(60s));
}

TEST_F(ExitSaves, APageThatNeverAnswersHoldsTheExitNoLongerThanTheBound) {
    const auto bound = 400ms;
    start(bound);
    listen("main");
    const auto asked_at = std::chrono::steady_clock::now();
    (void)app->handle().exit(0);
    wait_asked(1);
    // Far below the 3 s the program waits, so ending at all shows the bound is the one set.
    ASSERT_TRUE(has_ended(2500ms)) << "the exit waited past its bound";
    EXPECT_GE(std::chrono::steady_clock::now() - asked_at, bound);
    EXPECT_EQ(exit_requests, 1);
}

TEST_F(ExitSaves, AWindowClosedByAnotherHandAsksItsOwnPageFirst) {
    start();
    listen("main");
    listen("desk");
    backend->request_close("desk");
    auto events = wait_asked(1);
    EXPECT_EQ(events.at(0).first, "desk");
    EXPECT_EQ(events.at(0).second["canAsk"], true);
    // The answer is taken on the loop, as the call is.
    answer("desk", events.at(0).second["round"], true);
    EXPECT_TRUE(backend->window_record("desk")) << "the page kept its window, yet it closed";

    backend->request_close("desk");
    events = wait_asked(2);
    answer("desk", events.at(1).second["round"]);
    EXPECT_FALSE(backend->window_record("desk")) << "the window stayed after its page had saved";
    EXPECT_TRUE(backend->window_record("main"));
    EXPECT_FALSE(has_ended(0ms));

    // Another page's close asks the window's page too, which cannot keep it then.
    listen("other");
    fw::Payload close;
    close.value = Json{{"label", "other"}};
    auto closed = backend->invoke("main", "main", fw::Origin::Local(), "plugin:window|close", std::move(close));
    events = wait_asked(3);
    EXPECT_EQ(events.at(2).first, "other");
    EXPECT_EQ(events.at(2).second["canAsk"], false);
    EXPECT_EQ(closed.wait_for(200ms), std::future_status::timeout) << "closed before its page had saved";
    answer("other", events.at(2).second["round"], true);
    ASSERT_EQ(closed.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(closed.get().ok);
    EXPECT_FALSE(backend->window_record("other"));
}

TEST_F(ExitSaves, EachPageIsAskedOnceItsWindowsInputIsInAndTheExitWaitsForEveryWindowsInput) {
    start();
    backend->hold = true;
    listen("main");
    (void)app->handle().exit(0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (backend->on_its_way().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(backend->on_its_way(), (std::set<std::string>{"desk", "main", "other"}));
    EXPECT_FALSE(has_ended(200ms));
    EXPECT_TRUE(asked().empty()) << "a page was asked before it took its input";

    backend->take("main");
    const long long round = wait_asked(1).at(0).second["round"];
    answer("main", round);
    backend->take("desk");
    EXPECT_FALSE(has_ended(200ms)) << "ended before the input of a window whose page does not listen was in";
    backend->take("other");
    EXPECT_TRUE(has_ended(60s));
    EXPECT_EQ(asked().size(), 1u) << "a page that does not listen was asked";
}

TEST_F(ExitSaves, InputThatNeverComesHoldsTheExitNoLongerThanBothBounds) {
    start(300ms);
    app->handle().core()->exit_saves.input_bound = 300ms;
    backend->hold = true;
    const auto asked_at = std::chrono::steady_clock::now();
    (void)app->handle().exit(0);
    ASSERT_TRUE(has_ended(2500ms)) << "the exit waited past its bounds";
    EXPECT_GE(std::chrono::steady_clock::now() - asked_at, 600ms);
    EXPECT_EQ(exit_requests, 1);
}

}  // namespace
