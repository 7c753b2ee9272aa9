// The voice studio launcher against the fake sidecar: variables and fingerprint, reuse and restart,
// foreign answers, time-out, the log file and the window.
#include <gtest/gtest.h>

#include <thread>

#include "sidecar_fixture.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "voice_service/env.h"
#include "voice_service/handle.h"

namespace director_test {
namespace {

using namespace std::chrono_literals;
using test_support::HeadlessApp;
using test_support::LogCapture;

fw::Json voice_args(std::string session_id, std::string brand, bool indextts_enabled = true) {
    return {{"sessionId", std::move(session_id)},
            {"brand", std::move(brand)},
            {"comfyUrl", " http://comfy:8188 "},
            {"indexttsUrl", ""},
            {"indexttsEnabled", indextts_enabled}};
}

TEST(VoiceEnv, VariablesAndFingerprint) {
    struct Case {
        const char* name;
        const char* session_id;
        const char* comfy;
        const char* indextts;
        bool enabled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"everything",
         "sid",
         "http://c",
         "http://i",
         true,
         {"VOICE_LLM_BASE_URL=https://relay.example/api/relay/director", "VOICE_LLM_API_KEY=sid",
          "VOICE_LLM_MODEL=deepseek-chat", "VOICE_COMFY_URL=http://c", "VOICE_INDEXTTS_URL=http://i",
          "VOICE_INDEXTTS_DISABLED=0"}},
        {"no session, no addresses", "", "", "", false, {"VOICE_INDEXTTS_DISABLED=1"}},
        {"only comfy", "", "http://c/", "", true, {"VOICE_COMFY_URL=http://c/", "VOICE_INDEXTTS_DISABLED=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env =
            voice_service::voice_sidecar_env("https://relay.example///", c.session_id, c.comfy, c.indextts, c.enabled);
        std::vector<std::string> pairs;
        std::string joined;
        for (const auto& [name, value] : env) {
            pairs.push_back(name + "=" + value);
            joined += (joined.empty() ? "" : "\n") + pairs.back();
        }
        EXPECT_EQ(pairs, c.expected);
        EXPECT_EQ(voice_service::voice_env_fingerprint(env), joined);
    }
}

class VoiceLauncher : public SidecarTest {
  protected:
    // The full refusal text, compared as a whole with the reply, so a change of wording in the
    // launcher has to be repeated here.
    std::string port_text() const {
        return "端口 " + std::to_string(voice_port_) +
               " 被其他程序占用（响应里没有配音台标识）——请关掉占用该端口的程序后重试";
    }
};

// Sends three calls to one app, which start, reuse and restart the sidecar in turn. The number of
// start records tells the cases apart, so the order of the calls matters.
TEST_F(VoiceLauncher, StartsReusesAndRestartsOnAChangedConfiguration) {
    LogCapture logs;
    HeadlessApp app(options());
    const auto log_path = app.handle().paths().app_data / "voice-sidecar.log";
    std::filesystem::create_directories(log_path.parent_path());
    // Leaves old text in the log before the first start, so that the exact comparison further down
    // fails if the launcher appends instead of truncating.
    test_support::write_file(log_path, "output of an earlier run\n");

    auto reply = app.invoke("open_voice_studio", voice_args(" sid ", " Acme "));
    ASSERT_TRUE(reply.ok) << reply.json;
    auto started = starts();
    ASSERT_EQ(started.size(), 1u);
    // A copy, because `started` is assigned again after the restart while the first pid is still
    // needed to check that the old process is gone.
    const nlohmann::json first = started[0];
    EXPECT_EQ(first["argv"], (nlohmann::json{(programs_ / "voice-sidecar").string(), "--host", "127.0.0.1", "--port",
                                             std::to_string(voice_port_)}));
    EXPECT_EQ(sidecar_env(first),
              (std::vector<std::string>{"VOICE_LLM_BASE_URL=http://127.0.0.1:8444/api/relay/director",
                                        "VOICE_LLM_API_KEY=sid", "VOICE_LLM_MODEL=deepseek-chat",
                                        "VOICE_COMFY_URL=http://comfy:8188", "VOICE_INDEXTTS_DISABLED=0"}));
    EXPECT_EQ(first["stdout"], log_path.string());
    EXPECT_EQ(first["stderr"], log_path.string());
    // Being the leader of its own process group lets the launcher kill the sidecar together with
    // its descendants without hitting the test process.
    EXPECT_EQ(first["pgid"], first["pid"]);
    // Each entry is reported without stopping the loop, so one run lists all the leaked
    // descriptors.
    for (const auto& fd : first["fds"])
        ADD_FAILURE() << "inherited descriptor " << fd.dump();
    EXPECT_TRUE(logs.contains("voice sidecar spawned (pid " + to_string(first["pid"]) + ")"));
    EXPECT_EQ(test_support::read_file(log_path), "fake voice sidecar started\nfake voice sidecar diagnostics\n")
        << "the log is emptied per start and takes both streams";

    auto window = app.backend().window_record("voice");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->config.url, "http://127.0.0.1:" + std::to_string(voice_port_) + "/?brand=Acme");
    EXPECT_EQ(window->config.title, "Acme配音台");
    EXPECT_EQ(window->config.width, 1440);
    EXPECT_EQ(window->config.height, 920);
    EXPECT_EQ(window->config.min_width, 1024);
    EXPECT_EQ(window->config.min_height, 640);
    ASSERT_TRUE(window->config.icon);
    EXPECT_EQ(window->config.icon->width, 128u);
    // 128 x 128 pixels at four bytes each make 65536.
    EXPECT_EQ(window->config.icon->rgba.size(), 65536u);
    EXPECT_TRUE(logs.contains("voice window opened at http://127.0.0.1:" + std::to_string(voice_port_)));

    // Only the brand changes: same fingerprint, the sidecar is reused; the open window is retitled.
    reply = app.invoke("open_voice_studio", voice_args("sid", "  "));
    ASSERT_TRUE(reply.ok) << reply.json;
    // The first call sent " sid " and this one "sid". Still having one start shows that the
    // padding does not count as a changed configuration.
    EXPECT_EQ(starts().size(), 1u);
    // A brand of blanks is treated as empty, so the title loses its prefix: "Acme配音台" becomes
    // "配音台".
    EXPECT_EQ(app.backend().window_record("voice")->config.title, "配音台");

    // The switch changes: our instance is killed with its group and started anew.
    reply = app.invoke("open_voice_studio", voice_args("sid", "Acme", false));
    ASSERT_TRUE(reply.ok) << reply.json;
    started = starts();
    ASSERT_EQ(started.size(), 2u);
    // Checked without waiting: the old process must be gone by the time the reply arrives, since
    // its successor listens on the same port.
    EXPECT_TRUE(process_ended(first["pid"]));
    // back() works because the flag is the last variable, as the VoiceEnv cases fix.
    EXPECT_EQ(sidecar_env(started[1]).back(), "VOICE_INDEXTTS_DISABLED=1");
    // Exactly one, so neither the first start nor the reuse may have logged a restart.
    EXPECT_EQ(logs.count("voice sidecar 配置变更，重启以生效"), 1);
    EXPECT_TRUE(logs.contains("voice sidecar stopped (pid " + to_string(first["pid"]) + ")"));
    EXPECT_EQ(test_support::read_file(log_path), "fake voice sidecar started\nfake voice sidecar diagnostics\n");
}

// The test starts the sidecar itself, so the app finds a genuine instance answering on its port
// but holds no handle with which to restart it.
TEST_F(VoiceLauncher, AnInstanceNotOursToRestartIsReusedWithAWarning) {
    auto leftover = platform::start_child({.program = programs_ / "voice-sidecar",
                                           .args = {"--host", "127.0.0.1", "--port", std::to_string(voice_port_)}});
    ASSERT_TRUE(leftover) << leftover.error();
    // The instance must answer before the app looks, or the launcher would find nothing to reuse.
    // With 10ms pauses, 6000 tries wait at least a minute before giving up.
    for (int i = 0; i < 6000 && !fetch("http://127.0.0.1:" + std::to_string(voice_port_) + "/health"); ++i)
        std::this_thread::sleep_for(10ms);
    LogCapture logs;
    {
        // The app lives only in this block, so its shutdown has already run when the leftover is
        // checked below.
        HeadlessApp app(options());
        auto reply = app.invoke("open_voice_studio", voice_args("sid", "b"));
        EXPECT_TRUE(reply.ok) << reply.json;
        // The single record is the leftover's own; the app added none.
        EXPECT_EQ(starts().size(), 1u);
        EXPECT_EQ(logs.count("voice sidecar 不在本进程句柄里（疑似旧会话遗留），配置变更不生效，沿用旧实例"), 1);
    }
    EXPECT_FALSE(process_ended(leftover->pid())) << "an instance this run did not start is not stopped at exit";
    (void)leftover->kill_group();
    (void)leftover->wait();
}

TEST_F(VoiceLauncher, ForeignAnswersAreRefused) {
    struct Case {
        const char* name;
        std::string body;
        std::string logged;
    };
    std::string long_cjk;
    // The character takes three bytes in UTF-8, so the body has 130 characters in 390 bytes. The
    // expected log text holds the first 120 characters, or 360 bytes; a cut at 120 bytes would
    // leave only 40 characters and fail to match.
    for (int i = 0; i < 130; ++i)
        long_cjk += "声";
    std::string cut;
    for (int i = 0; i < 120; ++i)
        cut += "声";
    // The second body does carry the marker, so its refusal has to come from the check on which
    // program is listening. Both cases give the user the same reply, and only the logged warning
    // tells them apart.
    const Case cases[] = {
        {"no marker, long body", long_cjk, "voice health 响应不符（端口可能被占）: status=200 OK body=" + cut},
        {"marker, but another program", "tarnis-voice", "not from our sidecar program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        // Has to be listening before the app is invoked. It is destroyed at the end of each round,
        // which frees the port for the next case.
        test_support::LoopbackServer foreign(http::ServerOptions{.port = voice_port_});
        foreign.on("GET", "/health", test_support::Reply::text(200, c.body));
        HeadlessApp app(options());
        auto reply = app.invoke("open_voice_studio", voice_args("sid", "b"));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(fw::Json::parse(reply.json), port_text());
        EXPECT_TRUE(starts().empty());
        EXPECT_FALSE(app.backend().window_record("voice"));
        bool logged = false;
        for (const auto& message : logs.messages(logging::Level::Warn))
            logged = logged || message.find(c.logged) != std::string::npos;
        EXPECT_TRUE(logged) << c.logged;
    }
}

TEST_F(VoiceLauncher, NeverReadyTimesOutNamingTheLogAndTheChildStaysRecorded) {
    set_mode("no_reply");
    auto settings = options();
    // Replaces the fixture's 30s so the test need not sit through it. The probe limit stays below
    // the deadline, so one unanswered probe cannot use up the whole wait.
    settings.sidecars.voice.ready_deadline = 600ms;
    settings.sidecars.voice.probe_timeout = 200ms;
    LogCapture logs;
    // Declared outside the block because the process is checked again after the app is gone.
    pid_t pid = 0;
    {
        HeadlessApp app(settings);
        auto reply = app.invoke("open_voice_studio", voice_args("", "b"));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(fw::Json::parse(reply.json), "配音台服务启动超时（端口 " + std::to_string(voice_port_) +
                                                   " 未就绪）——详细原因见 " +
                                                   (app.handle().paths().app_data / "voice-sidecar.log").string());
        auto started = wait_for_starts(1);
        ASSERT_EQ(started.size(), 1u);
        pid = started[0]["pid"];
        // Timing out does not kill the child. It keeps running under the app's handle, and the
        // shutdown at the end of the block stops it.
        EXPECT_FALSE(process_ended(pid));
        auto handle = app.handle().try_state<voice_service::TarnisVoiceSidecar>();
        // Declared after the app, so the mutex is released before the app is destroyed.
        std::lock_guard lock(handle->fingerprint_mutex);
        EXPECT_FALSE(handle->env_fingerprint) << "a start never seen ready records no fingerprint";
    }
    EXPECT_TRUE(process_ended(pid));
    EXPECT_TRUE(logs.contains("voice sidecar stopped (pid " + std::to_string(pid) + ")"));
}

TEST_F(VoiceLauncher, MissingProgramNamesItsPath) {
    // Removes only the link in the temporary folder; the built fake it points to stays for other
    // tests.
    std::filesystem::remove(programs_ / "voice-sidecar");
    HeadlessApp app(options());
    auto reply = app.invoke("open_voice_studio", voice_args("sid", "b"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(fw::Json::parse(reply.json), "配音台服务不存在：" + (programs_ / "voice-sidecar").string() +
                                               "\n请先构建 sidecar（Tarnis 目录执行 npm run build:voice-sidecar）");
}

}  // namespace
}  // namespace director_test
