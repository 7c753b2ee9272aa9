// Real windows under a virtual display: the program itself (its page, reveal, refusal and event road)
// and the window harness (the back end's glue: schemes, policy, replies from workers, window creation).
// Skipped with a message where xvfb-run is not installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/http_server.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/small_mount.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

bool have_xvfb() {
    auto found = platform::run_process({.program = "sh", .args = {"-c", "command -v xvfb-run"}});
    return found && found->exit_code == 0;
}

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A fresh home for each run: its own web storage, single-instance socket and data folder.
EnvList fresh_env(const test_support::TempDir& dir) {
    return {{"HOME", dir.path().string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_RUNTIME_DIR", dir.path().string()},
            {"NO_COLOR", "1"},
            {"TARNIS_WEBVIEW_CONSOLE", "1"}};
}

// xvfb-run -a looks for a free display from a start number; tests that start at once start apart.
std::vector<std::string> xvfb_args(std::vector<std::string> command) {
    std::vector<std::string> args{"-a", "-n", std::to_string(100 + ::getpid() % 800), "-s", "-screen 0 1600x1000x24"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The index of the first line containing `needle`, or -1.
int find_line(const std::vector<std::string>& lines, std::string_view needle) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(needle) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

struct WindowRun {
    std::vector<std::string> lines;
    std::string all_text;
};

// Runs the real program under xvfb-run until every line of `until` has appeared in its output, or for at most
// 200 s (a bound on a hang: a sanitized build on a busy machine starts slowly), then ends it with SIGTERM (so
// xvfb-run can still clean up its display); `front_end` serves a page folder in place of the embedded front end.
std::optional<WindowRun> run_program(const test_support::TempDir& dir, std::optional<std::string> front_end,
                                     const std::vector<std::string>& until) {
    auto env = fresh_env(dir);
    if (front_end)
        env.emplace_back("TARNIS_FRONTEND_DIR", *front_end);
    // The log goes to standard output, the pages' console (from the web process) to standard error: both
    // into one file, watched for the lines.
    const char* script = R"sh(out="$1"; "$2" >"$out" 2>&1 & pid=$!; shift 2
end=$(($(date +%s) + 200))
while kill -0 "$pid" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
  seen=1; for line in "$@"; do grep -qF -- "$line" "$out" || { seen=0; break; }; done
  [ "$seen" = 1 ] && break
  sleep 0.2
done
kill -TERM "$pid" 2>/dev/null; wait "$pid"; cat "$out")sh";
    std::vector<std::string> command{"sh",
                                     "-c",
                                     script,
                                     "sh",
                                     (dir / "window.log").string(),
                                     (test_support::build_dir() / "tarnis-vastrel").string()};
    command.insert(command.end(), until.begin(), until.end());
    auto run = platform::run_process(
        {.program = "xvfb-run", .args = xvfb_args(command), .env = env, .timeout = std::chrono::seconds(280)});
    if (!run)
        return std::nullopt;
    return WindowRun{lines_of(run->stdout_text), run->stdout_text};
}

// Runs a shell script under a virtual display, given the program as $1 and a log file as $2, for a test
// that acts on the program's windows and processes while it runs; what the script printed.
Result<WindowRun> run_script_with_program(const test_support::TempDir& dir, const EnvList& env, const char* script) {
    auto run = platform::run_process(
        {.program = "xvfb-run",
         .args = xvfb_args({"sh", "-c", script, "sh", (test_support::build_dir() / "tarnis-vastrel").string(),
                            (dir / "window.log").string()}),
         .env = env,
         .timeout = std::chrono::seconds(280)});
    if (!run)
        return std::unexpected(run.error());
    return WindowRun{lines_of(run->stdout_text), run->stdout_text};
}

void expect_revealed_by_a_trigger(const WindowRun& run) {
    EXPECT_EQ(run.all_text.find("runtime error"), std::string::npos);
    EXPECT_EQ(run.all_text.find("AddressSanitizer"), std::string::npos);
    int starting = find_line(run.lines, "Tarnis Vastrel starting...");
    int shown = find_line(run.lines, "window `main` shown");
    int ready = find_line(run.lines, "frontend_ready received, revealing main window");
    ASSERT_GE(starting, 0);
    ASSERT_GE(ready, 0);
    ASSERT_GE(shown, 0);
    // Created hidden: it is shown only once a reveal trigger has fired. The fallback timer is one of them: on
    // a loaded machine the page can take longer than it to start, and the page's own signal still arrives.
    int first_trigger = ready;
    for (const char* trigger : {"main page loaded, revealing main window", "frontend_ready timeout"}) {
        if (int line = find_line(run.lines, trigger); line >= 0)
            first_trigger = std::min(first_trigger, line);
    }
    EXPECT_GT(shown, first_trigger);
}

TEST(RealWindow, EmbeddedFrontEndRevealsTheMainWindow) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    auto run = run_program(dir, std::nullopt, {"window `main` shown", "frontend_ready received"});
    ASSERT_TRUE(run);
    SCOPED_TRACE(run->all_text);
    expect_revealed_by_a_trigger(*run);
    // Ended by SIGTERM, the program quits through its exit as when the window closes.
    int asked = find_line(run->lines, "SIGTERM received: quitting");
    ASSERT_GE(asked, 0);
    EXPECT_GT(find_line(run->lines, "Tarnis Vastrel exiting with code 143"), asked);
}

TEST(RealWindow, PageCarriesInvokesRefusalsAndEvents) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    const std::vector<std::string> checks = {
        "[bootstrap] frontend_ready ok",
        "[bootstrap] get_runtime_system_info ok",
        "[bootstrap] refused command ok: Command voice_send_tone_to_asset not allowed by ACL",
        R"([bootstrap] event from the back end ok: {"sent":"from the page"})",
    };
    auto until = checks;
    until.push_back("window `main` shown");
    auto run = run_program(dir, (test_support::source_dir() / "tests/gtk/bootstrap").string(), until);
    ASSERT_TRUE(run);
    SCOPED_TRACE(run->all_text);
    expect_revealed_by_a_trigger(*run);
    for (const auto& check : checks)
        EXPECT_GE(find_line(run->lines, check), 0) << check;
}

// A page of another origin framed in the main window (as a page of ours could frame a site) is a remote
// page: its invokes, by the page API or by a message of its own making, are refused, and it is given
// neither the key of our own frames nor the media server's addresses. A part of a long text it sends is
// refused before any room is held for it, and a large message of its own is refused unread. Our own pages,
// and a frame of our own origin within them, invoke and send texts in parts as before.
TEST(RealWindow, AFrameOfAnotherOriginCallsAsWhatItIs) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    const auto readable = dir / "readable.txt";
    test_support::write_file(readable, "our text");
    const json path = readable.string();
    const std::string foreign_page = R"(<!doctype html><meta charset="utf-8"><script>
const say = (text) => console.info('[foreign] ' + text);
const metadata = window.__TARNIS_METADATA__ || {};
say('given ' + typeof metadata.mediaBases + ' ' + typeof metadata.ipcKey);
const file = { path: )" + path.dump() +
                                     R"( };
window.__TARNIS_INTERNALS__.invoke('read_text_file', file)
  .then(() => say('invoke admitted'), (error) => say('invoke refused: ' + error));
const post = (message) => window.webkit.messageHandlers.tarnis.postMessage(JSON.stringify(message))
  .then(() => 'admitted', (error) => 'refused: ' + JSON.parse(error.message));
(async () => {
  say('message ' + await post({ cmd: 'read_text_file', payload: file, bytes: false, key: 'guessed' }));
  // A part that would hold the whole room for one page's file, were it taken.
  const part = { id: 'p1', at: 0, total: 2863311532, text: 'A' };
  say('part ' + await post({ cmd: 'plugin:fs|write_text_file', part, key: 'guessed' }));
  say('large message ' + await post({ cmd: 'read_text_file', payload: { pad: 'x'.repeat(1 << 20) } }));
  window.parent.postMessage('foreign done', '*');
})();
</script>)";
    auto foreign = http::Server::start({}, [&foreign_page](http::Exchange& exchange) {
        (void)exchange.reply(200, {{"Content-Type", "text/html; charset=utf-8"}}, foreign_page);
    });
    ASSERT_TRUE(foreign) << foreign.error();
    const auto front_end = dir / "front-end";
    const std::string read_and_say =
        "const say = (text) => console.info(NAME + text);\n"
        "const { invoke } = window.__TARNIS_INTERNALS__;\n"
        "say('given ' + typeof window.__TARNIS_METADATA__.mediaBases);\n"
        "invoke('read_text_file', { path: " +
        path.dump() + " }).then((text) => say('read ' + text), (error) => say('refused: ' + error));\n";
    test_support::write_file(front_end / "index.html",
                             "<!doctype html><meta charset=\"utf-8\"><script type=\"module\" src=\"/main.js\"></script>"
                             "<script src=\"/upload.js\"></script>"
                             "<iframe src=\"/own-frame.html\"></iframe><iframe src=\"http://127.0.0.1:" +
                                 std::to_string((*foreign)->port()) + "/foreign.html\"></iframe>");
    // Once the foreign frame has tried its part, our page sends a text in parts: nothing of the foreign
    // frame's stands in its way.
    const auto uploaded = dir / "uploaded.txt";
    const std::string upload_text = "uploaded in parts " + std::string(100, 'x');
    test_support::write_file(front_end / "upload.js",
                             R"(window.addEventListener('message', (event) => {
  if (event.data !== 'foreign done') return;
  const text = )" + json(upload_text).dump() +
                                 R"(;
  async function* pieces() { for (let at = 0; at < text.length; at += 40) yield text.slice(at, at + 40); }
  window.__TARNIS_INTERNALS__
    .invokeWithTexts('plugin:fs|write_text_file', { path: )" +
                                 json(uploaded.string()).dump() +
                                 R"(, options: {} }, { data: { length: text.length, pieces: pieces() } })
    .then(() => console.info('[own] upload written'), (error) => console.info('[own] upload refused: ' + error));
});
)");
    test_support::write_file(front_end / "main.js",
                             "const NAME = '[own] ';\n" + read_and_say + "invoke('frontend_ready');\n");
    test_support::write_file(front_end / "own-frame.html",
                             "<!doctype html><meta charset=\"utf-8\"><script src=\"/own-frame.js\"></script>");
    test_support::write_file(front_end / "own-frame.js", "const NAME = '[own frame] ';\n" + read_and_say);
    const std::vector<std::string> checks = {
        "[own] given object",
        "[own] read our text",
        "[own frame] given object",
        "[own frame] read our text",
        "[foreign] given undefined undefined",
        "[foreign] invoke refused: Command read_text_file not allowed by ACL",
        "[foreign] message refused: Command read_text_file not allowed by ACL",
        "[foreign] part refused: Command plugin:fs|write_text_file not allowed by ACL",
        "[foreign] large message refused: invalid invoke message: a message without the key is at most 64 KiB",
        "[own] upload written",
    };
    auto run = run_program(dir, front_end.string(), checks);
    ASSERT_TRUE(run);
    SCOPED_TRACE(run->all_text);
    for (const auto& check : checks)
        EXPECT_GE(find_line(run->lines, check), 0) << check;
    EXPECT_EQ(run->all_text.find("admitted"), std::string::npos);
    EXPECT_EQ(test_support::read_file(uploaded), upload_text);
}

// On a disk with no room left for the data and cache folders the page still shows (the web views' own
// storage failing is not fatal, and the shader cache that would end their process is left off); a page
// whose web process ends is loaded again, and when it ends again soon after, a message over the window
// says the disk is full and loads it again when asked.
TEST(RealWindow, OnAFullDiskThePageShowsAndComesBackAfterItsProcessEnds) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    test_support::SmallMount disk;
    SKIP_WITHOUT_MOUNT(disk);
    for (const char* folder : {"data", "cache"})
        std::filesystem::create_directories(disk / folder);
    disk.fill();
    auto env = fresh_env(dir);
    env.emplace_back("XDG_DATA_HOME", (disk / "data").string());
    env.emplace_back("XDG_CACHE_HOME", (disk / "cache").string());
    env.emplace_back("MESA_SHADER_CACHE_DISABLE", std::nullopt);
    env.emplace_back("MESA_GLSL_CACHE_DISABLE", std::nullopt);
    // Each step waits, with a bound, for the page's own signal that it has drawn (frontend_ready). The message
    // is looked for once it is on the screen: found by its title alone it may not take the focus yet.
    const char* script = R"sh(out="$2"; "$1" >"$out" 2>&1 & pid=$!
shown() { for _ in $(seq 1000); do [ "$(grep -c 'frontend_ready received' "$out")" -ge "$1" ] && return 0; sleep 0.2; done; return 1; }
end_page() { for p in $(pgrep -P "$pid"); do case "$(cat /proc/$p/comm)" in WebKitWebProces*) kill -KILL "$p";; esac; done; }
asked() { xdotool search --onlyvisible --name '^磁盘已满$' >/dev/null; }
# Return, sent to the message itself, until it goes: on a busy machine the focus may not have reached it.
answer() { for _ in $(seq 30); do xdotool windowfocus "$window" 2>/dev/null; xdotool key --window "$window" Return; sleep 1; asked || return 0; done; return 1; }
shown 1 && echo "page shown" && end_page && shown 2 && echo "page shown again" && end_page &&
  window=$(timeout 200 xdotool search --sync --onlyvisible --name '^磁盘已满$' | head -1) && echo "asked: disk full" &&
  answer && shown 3 && echo "page shown when asked"
kill -TERM "$pid"; wait "$pid"; cat "$out")sh";
    auto run = run_script_with_program(dir, env, script);
    ASSERT_TRUE(run) << run.error();
    SCOPED_TRACE(run->all_text);
    const auto& lines = run->lines;
    for (const char* step : {"page shown", "page shown again", "asked: disk full", "page shown when asked"})
        EXPECT_GE(find_line(lines, step), 0) << step;
    EXPECT_GE(find_line(lines, "the web views draw without it this run"), 0);
}

// A start that fails for a reason of the machine (here no folder of this account's for the single-instance
// lock: a file where the runtime folder and the cache folder must go) says so in a native message window,
// not only on standard error, and ends with 1 once the message is closed: 101 says another instance runs.
TEST(RealWindow, AFailedStartSaysWhyInAMessageWindow) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    auto env = fresh_env(dir);
    test_support::write_file(dir / "runtime", "a file where the folder must go");
    test_support::write_file(dir / "cache", "and another");
    env.emplace_back("XDG_RUNTIME_DIR", (dir / "runtime").string());
    env.emplace_back("XDG_CACHE_HOME", (dir / "cache").string());
    // The message window's title names the failure; Escape closes it as its Close button does.
    const char* script = R"sh("$1" >"$2" 2>&1 & pid=$!
window=$(timeout 200 xdotool search --sync --name '^Tarnis Vastrel 没能启动$' | head -1)
[ -n "$window" ] && echo "message window shown" && xdotool windowfocus --sync "$window" key Escape
[ -n "$window" ] || kill -TERM "$pid"
wait "$pid"; echo "exit code $?"; cat "$2")sh";
    auto run = run_script_with_program(dir, env, script);
    ASSERT_TRUE(run) << run.error();
    SCOPED_TRACE(run->all_text);
    const auto& lines = run->lines;
    EXPECT_GE(find_line(lines, "message window shown"), 0);
    EXPECT_GE(find_line(lines, "exit code 101"), 0);
    EXPECT_GE(find_line(lines, "no runtime folder of this account's can be used"), 0);
}

TEST(RealWindow, WithoutADisplayTheProgramSaysHowToRun) {
    auto run = platform::run_process({.program = (test_support::build_dir() / "tarnis-vastrel").string(),
                                      .env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                                      .timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_NE(run->stderr_text.find("xvfb-run -a"), std::string::npos) << run->stderr_text;
}

// The try-out (./scripts/run --try) without a display starts nothing, not even its relay, and names the
// command that works: the launcher under a virtual display.
TEST(RealWindow, WithoutADisplayTheTryOutNamesTheCommandThatWorks) {
    const auto launcher = test_support::build_dir() / "try-out";
    test_support::TempDir dir;
    auto run = platform::run_process({.program = launcher.string(),
                                      .env = {{"DISPLAY", std::nullopt},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"TARNIS_TRY_HOME", (dir / "home").string()}},
                                      .timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_NE(run->stderr_text.find("xvfb-run -a " + launcher.string()), std::string::npos) << run->stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "home")) << "nothing was started";
}

// ./scripts/run --try without a display says so at once, naming the run that works, before it installs or
// builds anything: a copy of the script whose setup step leaves a mark shows the step never ran.
TEST(RealWindow, WithoutADisplayRunTrySaysSoBeforeBuilding) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "scripts");
    for (const char* name : {"run", "display.sh"})
        std::filesystem::copy_file(test_support::source_dir() / "scripts" / name, dir / "scripts" / name);
    const auto mark = dir / "setup-ran";
    {
        std::ofstream setup(dir / "scripts" / "setup");
        setup << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
    }
    std::filesystem::permissions(dir / "scripts" / "setup", std::filesystem::perms::owner_all);
    auto run = platform::run_process({.program = (dir / "scripts" / "run").string(),
                                      .args = {"--try"},
                                      .env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                                      .timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_NE(run->stderr_text.find("xvfb-run -a ./scripts/run --try"), std::string::npos) << run->stderr_text;
    EXPECT_FALSE(std::filesystem::exists(mark)) << "setup ran before the display was checked";
}

// The end-to-end driver can do anything a page can, so the program refuses it (and the local relay)
// unless the test variable is set too, in either spelling of the option: before it opens any display.
TEST(RealWindow, EndToEndOptionsNeedTheTestVariable) {
    const std::vector<std::vector<std::string>> spellings = {{"--e2e-driver", "/nonexistent"},
                                                             {"--relay-url", "http://127.0.0.1:1"},
                                                             {"--e2e-driver=/nonexistent"},
                                                             {"--relay-url=http://127.0.0.1:1"}};
    for (const auto& args : spellings) {
        SCOPED_TRACE(args.front());
        auto run = platform::run_process({.program = (test_support::build_dir() / "tarnis-vastrel").string(),
                                          .args = args,
                                          .env = {{"TARNIS_E2E", std::nullopt}, {"DISPLAY", ":99999"}},
                                          .timeout = std::chrono::seconds(30)});
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->exit_code, 2);
        EXPECT_NE(run->stderr_text.find("only with TARNIS_E2E=1"), std::string::npos) << run->stderr_text;
    }
}

TEST(RealWindow, HarnessPageDrivesTheBackEndGlue) {
    if (!have_xvfb())
        GTEST_SKIP() << "xvfb-run is not installed; real-window tests need it";
    test_support::TempDir dir;
    // A Documents folder named in GBK bytes, as a system set up under a GBK locale names it.
    test_support::write_file(dir / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\xCE\xC4\xB5\xB5\"\n");
    // WebKit's own heap handed to the process's malloc, which a sanitized build checks.
    auto env = fresh_env(dir);
    env.emplace_back("Malloc", "1");
    auto run = platform::run_process({.program = "xvfb-run",
                                      .args = xvfb_args({(test_support::build_dir() / "tarnis-gtk-harness").string()}),
                                      .env = env,
                                      .timeout = std::chrono::seconds(280)});
    ASSERT_TRUE(run) << run.error();
    auto lines = lines_of(run->stdout_text);
    ASSERT_FALSE(lines.empty()) << run->stderr_text;
    auto out = json::parse(lines.back(), nullptr, false);
    ASSERT_TRUE(out.is_object()) << run->stdout_text << run->stderr_text;
    EXPECT_TRUE(out["finished"].get<bool>()) << out.dump(2);
    auto& results = out["results"];
    const std::pair<const char*, json> expected[] = {
        {"api", "main"},
        {"hashed_inline_script", true},
        {"unhashed_script_blocked", true},
        {"backend_event", "from a worker"},
        {"worker_reply", 42},
        {"refused", "Command harness_forbidden not allowed by ACL"},
        {"unknown", "Command harness_nothing not found"},
        {"dropped_reply", "the command ended without a reply"},
        {"asset_range", json::array({206, "bytes 2-5/10", "2345"})},
        {"asset_whole", json::array({200, 10})},
        {"duplicate_window", json::array({"created", "error: a webview with label `second` already exists"})},
        {"window_ops", json::array({true, json::array({"main"})})},
        // Large raw arguments and large replies go by the ipc scheme and keep every rule of the message road.
        {"large_echo", true},
        {"large_bytes", true},
        {"bytes_members",
         json::array({json{{"length", 3}, {"sum", 253}}, true, "Command harness_forbidden not allowed by ACL"})},
        {"large_reply", true},
        {"large_refused", "Command harness_forbidden not allowed by ACL"},
        // Answered long after the call, past the web view's idle time for its script-message context.
        {"late_replies", json::array({json{{"small", "小"}}, true, "refused late", 2})},
        {"ipc_json_body", json::array({200, 2})},
        {"ipc_not_a_post", json::array({403, "an invoke is a POST that names its origin"})},
        // Messages of every shape a frame can post are refused as what they are, and the window lives on.
        {"ill_typed_messages",
         json::array(
             {"invalid invoke message: bytes must be true or false",
              "invalid invoke message: bytes must be true or false",
              "invalid invoke message: bytes must be numbers from 0 to 255",
              "invalid invoke message: bytes must be numbers from 0 to 255",
              "invalid invoke message: expected {\"cmd\": ...}", "invalid invoke message: expected {\"cmd\": ...}",
              "invalid invoke message: expected {\"cmd\": ...}",
              "invalid part: expected {\"id\", \"at\", \"total\", \"text\"}",
              "invalid part: expected {\"id\", \"at\", \"total\", \"text\"}",
              "invalid parts: expected {\"member\": id} beside an argument object",
              "invalid parts: the text of data was not sent", "value", "Command harness_noop not allowed by ACL",
              "invalid invoke message: expected {\"cmd\": ...}", "invalid invoke message: expected {\"cmd\": ...}",
              "invalid invoke message: expected {\"cmd\": ...}", 2})},
        {"ipc_foreign_name", json::array({400, "Command \uFFFD not allowed by ACL"})},
        {"foreign_documents", true},
        {"foreign_choice", json::array({true, 2})},
        // Canvas recording as MP4: every type the desks try, and takes of a WebGL and of a 2D canvas that
        // are MP4 files (our GStreamer plugin beside the program fills what an older GStreamer lacks for the
        // encoder).
        {"mp4_types", json::array({true, true, true, true, true, true})},
        {"mp4_recording", json::array({"video/mp4", "ftyp", true})},
        {"mp4_recording_2d", json::array({"video/mp4", "ftyp", true})},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(results[name], value) << name;
    // A page of another origin is refused a command before the ipc scheme reads its body: 64 MB of it cost the
    // harness next to nothing (reading it would take the body at least once over).
    const auto& remote = results["other_origin"];
    ASSERT_TRUE(remote.is_array() && remote.size() == 2 && remote[1].is_object()) << remote.dump();
    EXPECT_EQ(remote[0], "Command harness_echo not allowed by ACL");
    EXPECT_EQ(remote[1]["refusal"], json::array({400, "Command harness_echo not allowed by ACL"}));
    EXPECT_LT(remote[1]["overUnread"].get<std::int64_t>(), 24 << 20) << remote.dump();
}

}  // namespace
