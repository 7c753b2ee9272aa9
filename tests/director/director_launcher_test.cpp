// The director desk launcher against the fake sidecar: cold start, reuse, refusal, failures, the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "director_service/handle.h"
#include "platform/process.h"
#include "sidecar/window.h"
#include "sidecar_fixture.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace director_test {
namespace {

using namespace std::chrono_literals;
using test_support::HeadlessApp;
using test_support::LogCapture;
using Level = logging::Level;

fw::Json director_args(std::string session_id, std::string brand) {
    return {{"sessionId", std::move(session_id)}, {"brand", std::move(brand)}};
}

class DirectorLauncher : public SidecarTest {};

TEST_F(DirectorLauncher, ColdStartHandsTheSidecarItsCommandLineAndVariables) {
    struct Case {
        const char* name;
        const char* session_id;
        const char* brand;
        const char* title;
        std::string query;
        const char* logged_brand;
    };
    // The brand is trimmed before use: "  a b&c\t" gives the title "a b&c AI 导演台" and the query
    // a+b%26c. The ideographic space counts as blank too, so the second row ends up with no brand,
    // no query and the bare title.
    const Case cases[] = {
        {"with session and brand", "sess-1", "  a b&c\t", "a b&c AI 导演台", "?brand=a+b%26c", "a b&c"},
        {"empty session, blank brand", "", " \u3000 ", "AI 导演台", "", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record of starts left by the row before, so that exactly one start can be
        // expected for each row.
        std::filesystem::remove(records_ / "starts.jsonl");
        // Declared before the app, so it is listening when the app starts and is destroyed after
        // it.
        LogCapture logs;
        HeadlessApp app(options());
        const auto app_data = app.handle().paths().app_data;
        auto reply = app.invoke("open_tarnis_director", director_args(c.session_id, c.brand));
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, "null");

        auto started = starts();
        ASSERT_EQ(started.size(), 1u);
        const auto& start = started[0];
        EXPECT_EQ(start["role"], "director");
        EXPECT_EQ(start["argv"], (nlohmann::json{(programs_ / "director-sidecar").string(), "--http",
                                                 std::to_string(director_port_)}));
        // Compared as a list, so the order counts as well as the content.
        std::vector<std::string> expected_env{
            "TARNIS_DIRECTOR_HOME=" + (app_data / "tarnis").string(),
            "TARNIS_DIRECTOR_WEB_ROOT=" + (app.handle().paths().resources / "resources" / "director-web").string(),
            "DEEPSEEK_BASE_URL=http://127.0.0.1:8444/api/relay/director",
            "DEEPSEEK_MODEL=deepseek-chat",
        };
        // With an empty session the key must be missing altogether, not present with an empty
        // value.
        if (*c.session_id)
            expected_env.push_back(std::string("DEEPSEEK_API_KEY=") + c.session_id);
        EXPECT_EQ(sidecar_env(start), expected_env);
        EXPECT_EQ(start["stdout"], "/dev/null");
        EXPECT_EQ(start["stderr"], "/dev/null");
        // Stopping the sidecar by process group relies on this: a child left in the app's group
        // could not be signalled that way without hitting the app.
        EXPECT_EQ(start["pgid"], start["pid"]) << "the sidecar leads a process group of its own";
        // An empty list passes. Each entry is reported on its own, so one run names all the
        // descriptors that leaked into the child.
        for (const auto& fd : start["fds"])
            ADD_FAILURE() << "inherited descriptor " << fd.dump();
        EXPECT_TRUE(std::filesystem::is_directory(app_data / "tarnis"));

        auto window = app.backend().window_record("director");
        ASSERT_TRUE(window);
        const std::string url = "http://127.0.0.1:" + std::to_string(director_port_) + "/" + c.query;
        EXPECT_EQ(window->config.url, url);
        EXPECT_EQ(window->config.title, c.title);
        EXPECT_EQ(window->config.width, 1400);
        EXPECT_EQ(window->config.height, 900);
        EXPECT_EQ(window->config.min_width, 960);
        EXPECT_EQ(window->config.min_height, 600);
        EXPECT_TRUE(window->config.center);
        EXPECT_TRUE(window->focused);
        // The fake page answers with the query it received, without the question mark, which is
        // why substr(1) drops it from the expected text.
        EXPECT_EQ(fetch(url), c.query.empty() ? "" : c.query.substr(1)) << "the page reads the brand from its query";

        EXPECT_TRUE(logs.contains("director sidecar spawned (pid " + to_string(start["pid"]) + ")"));
        EXPECT_TRUE(logs.contains("director window opened at http://127.0.0.1:" + std::to_string(director_port_) +
                                  " (brand: " + c.logged_brand + ")"));
        // A web root that does not exist is logged once and does not stop the launch.
        EXPECT_EQ(logs.count("TARNIS_DIRECTOR_WEB_ROOT 不存在: " +
                             (app.handle().paths().resources / "resources" / "director-web").string()),
                  1);
    }
}

TEST_F(DirectorLauncher, AnOpenWindowIsOnlyRetitledAndFocused) {
    HeadlessApp app(options());
    ASSERT_TRUE(app.invoke("open_tarnis_director", director_args("s", "One")).ok);
    ASSERT_EQ(starts().size(), 1u);
    // The sidecar dies; an open window is still only retitled, without a probe or a start.
    auto handle = app.handle().try_state<director_service::TarnisSidecar>();
    // Takes the child out of the app's state, so that the test can end it and wait for it itself.
    auto child = director_service::take_director_child(*handle);
    ASSERT_TRUE(child);
    (void)child->kill_group();
    (void)child->wait();
    // The refused focus must not turn the command into an error: the reply below is still ok.
    app.backend().fail_window_op("director", fw::WindowOp::SetFocus, "focus refused");

    auto reply = app.invoke("open_tarnis_director", director_args("s", " Two "));
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(app.backend().window_record("director")->config.title, "Two AI 导演台");
    // Counts the focus requests of both calls, the refused one included.
    EXPECT_EQ(app.backend().op_count("director", fw::WindowOp::SetFocus), 2);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(DirectorLauncher, OurAnsweringSidecarIsReusedAndAForeignListenerRefused) {
    {
        // A sidecar of ours left running (by an earlier run, say): used without a start.
        auto leftover = platform::start_child(
            {.program = programs_ / "director-sidecar", .args = {"--http", std::to_string(director_port_)}});
        ASSERT_TRUE(leftover) << leftover.error();
        const auto health = "http://127.0.0.1:" + std::to_string(director_port_) + "/api/health";
        // Waits until the leftover answers, for 6000 tries 10 ms apart, about a minute at least.
        // Without this the app could probe too early and start a child of its own.
        for (int i = 0; i < 6000 && !fetch(health); ++i)
            std::this_thread::sleep_for(10ms);
        HeadlessApp app(options());
        auto reply = app.invoke("open_tarnis_director", director_args("s", "b"));
        EXPECT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(starts().size(), 1u) << "only the leftover was ever started";
        EXPECT_TRUE(app.backend().window_record("director"));
        (void)leftover->kill_group();
        (void)leftover->wait();
    }
    {
        // Any other program answering 200 on the port is not our sidecar.
        test_support::LoopbackServer foreign(http::ServerOptions{.port = director_port_});
        // The port can be bound again because the leftover was killed and waited for above. A
        // status of 200 is not enough to be taken for the sidecar; the answer "fine" has to be
        // refused.
        foreign.on("GET", "/api/health", test_support::Reply::text(200, "fine"));
        HeadlessApp app(options());
        auto reply = app.invoke("open_tarnis_director", director_args("s", "b"));
        ASSERT_FALSE(reply.ok);
        // The error is a JSON string, so it is parsed before it is compared with the plain text.
        EXPECT_EQ(fw::Json::parse(reply.json),
                  "端口 " + std::to_string(director_port_) + " 被其他程序占用——请关掉占用该端口的程序后重试");
        // The one start on record is the leftover from the block above.
        EXPECT_EQ(starts().size(), 1u) << "nothing was started";
        EXPECT_FALSE(app.backend().window_record("director"));
    }
}

TEST_F(DirectorLauncher, MissingProgramFailsBeforeAnythingIsCreated) {
    // Removed before the command runs, so the check for the program has to come first; the folder
    // tarnis must not have been made by the time it fails.
    std::filesystem::remove(programs_ / "director-sidecar");
    HeadlessApp app(options());
    auto reply = app.invoke("open_tarnis_director", director_args("s", "b"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(fw::Json::parse(reply.json), "sidecar 可执行文件不存在: " + (programs_ / "director-sidecar").string());
    EXPECT_FALSE(std::filesystem::exists(app.handle().paths().app_data / "tarnis"));
}

TEST_F(DirectorLauncher, SidecarThatNeverAnswersTimesOutAndIsStoppedAtExit) {
    set_mode("never_listen");
    auto settings = options();
    // Shortened so that the test does not sit through the normal deadline.
    settings.sidecars.director.start_deadline = 600ms;
    LogCapture logs;
    // Lives outside the block because the process is checked again once the app has been
    // destroyed.
    pid_t pid = 0;
    {
        HeadlessApp app(settings);
        auto started_at = std::chrono::steady_clock::now();
        auto reply = app.invoke("open_tarnis_director", director_args("s", "b"));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(fw::Json::parse(reply.json),
                  "sidecar 启动超时（端口 " + std::to_string(director_port_) + " 未就绪）");
        // Only a lower bound is checked: the whole deadline must be used, and a slow machine may
        // take longer.
        EXPECT_GE(std::chrono::steady_clock::now() - started_at, 600ms);
        // The child writes its own record and may be slower than the failed command, so the test
        // waits for it.
        auto started = wait_for_starts(1);
        ASSERT_EQ(started.size(), 1u);
        pid = started[0]["pid"];
        // Running out of time fails the command but leaves the child running; the stop must not be
        // logged yet.
        EXPECT_FALSE(process_ended(pid)) << "the child is kept";
        EXPECT_FALSE(app.backend().window_record("director"));
        EXPECT_EQ(logs.count("director sidecar stopped"), 0);
    }
    // Leaving the block destroyed the app, and that is what stops the child, with one log line.
    EXPECT_TRUE(process_ended(pid));
    EXPECT_EQ(logs.count("director sidecar stopped"), 1);
}

TEST_F(DirectorLauncher, StatusOutside2xxIsNotReadyAndTheLoopKeepsProbing) {
    // The sidecar listens but answers 503. Being reachable does not make it ready, so the result
    // is the same timeout as for one that never listens.
    set_mode("status_503");
    auto settings = options();
    settings.sidecars.director.start_deadline = 400ms;
    HeadlessApp app(settings);
    auto reply = app.invoke("open_tarnis_director", director_args("s", "b"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(fw::Json::parse(reply.json), "sidecar 启动超时（端口 " + std::to_string(director_port_) + " 未就绪）");

    // The next call probes again, still unhealthy, and starts a second child that replaces the first.
    reply = app.invoke("open_tarnis_director", director_args("s", "b"));
    EXPECT_FALSE(reply.ok);
    // The second call starts another child instead of waiting for the unhealthy first one, so two
    // starts are on record.
    ASSERT_EQ(wait_for_starts(2).size(), 2u);
    // The replaced child runs on untracked, as intended; the test ends it.
    pid_t first = starts()[0]["pid"];
    ::kill(-first, SIGKILL);
}

TEST(SidecarWindow, BrandIsFormEncoded) {
    // The brand is encoded like a form value: * - . _ stay, while = / ? ~ & are escaped, so a
    // brand cannot add parameters of its own. An empty brand leaves out the query together with
    // its question mark.
    EXPECT_EQ(sidecar::sidecar_page_url(1, "x=1/2?*-._~&"), "http://127.0.0.1:1/?brand=x%3D1%2F2%3F*-._%7E%26");
    EXPECT_EQ(sidecar::sidecar_page_url(1, "导演"), "http://127.0.0.1:1/?brand=%E5%AF%BC%E6%BC%94");
    EXPECT_EQ(sidecar::sidecar_page_url(4318, ""), "http://127.0.0.1:4318/");
    EXPECT_EQ(sidecar::sidecar_page_url(8765, "a b"), "http://127.0.0.1:8765/?brand=a+b");
}

}  // namespace
}  // namespace director_test
