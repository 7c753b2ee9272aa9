// tarnis-gtk-harness: our framework's real-window back end with a page and commands of its own, for the
// window tests (--check) and the invoke benchmark (--bench). Run it under a display (xvfb-run -a). It
// prints one JSON line of results and exits 0, or 1 when the page never finished.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "context/embedded_files.h"
#include "context/embedded_files_builder.h"
#include "core/http_server.h"
#include "core/json/value_read.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/gobject.h"
#include "framework/plugins/dialog.h"
#include "framework/standard_paths.h"

namespace {

using fw::Json;
using Clock = std::chrono::steady_clock;

struct Harness {
    std::string mode = "check";
    std::filesystem::path asset_file;
    // A folder named in GBK bytes, which the folder chooser is answered with as a user would choose it.
    std::filesystem::path foreign_folder;
    // A page of another origin (served over HTTP here) and what its invokes were told.
    std::string remote_url;
    Json remote_report;
    Json results = Json::object();
    // The check the page is running: a run that never finishes says where it stopped.
    std::string running;
    Clock::time_point running_since;
    // How long each check took, so a slow run says where its time went.
    Json step_ms = Json::object();
    bool finished = false;
    // Arrival times of the no-op invokes between the two marks: each gap is one full round trip.
    std::vector<Clock::time_point> arrivals;
    bool measuring = false;
    // The late replies asked for, and those sent (from workers).
    int later_asked = 0;
    std::shared_ptr<std::atomic<int>> later_sent = std::make_shared<std::atomic<int>>(0);
};

fw::CommandGrant local_main() {
    fw::CommandGrant grant;
    grant.local = true;
    grant.windows = {"main", "second"};
    return grant;
}

// The page of another origin may only report what happened to its other calls.
fw::CommandGrant remote_page(const std::string& remote_url) {
    fw::CommandGrant grant;
    grant.local = false;
    grant.url_pattern = remote_url;
    grant.windows = {"remote"};
    return grant;
}

// Tries a large invoke (which takes the ipc scheme) as a page of another origin; then posts a body of 64 MB
// to a command it may not call, and measures what it cost; then reports.
constexpr std::string_view kRemotePage = R"(<!doctype html><meta charset="utf-8"><script>
const { invoke } = window.__TARNIS_INTERNALS__;
const text = (value) => (typeof value === 'string' ? value : value instanceof Error ? value.name + ': ' + value.message : JSON.stringify(value));
// The harness's peak memory over its memory before, while `post` runs.
async function peakOf(post) {
  const before = await invoke('harness_memory', { resetPeak: true });
  const outcome = await post();
  const after = await invoke('harness_memory', {});
  return [outcome, after.peak - before.resident];
}
// What a large body costs the harness when it is refused unread (for its address, which names no command),
// and when it names a command the page may not call.
async function largeBody() {
  // An argument as a page of another origin sends every one: JSON text (64 MB of it), read whole would be
  // many times that.
  const body = '{"pad":[' + '0,'.repeat(32 * 1000 * 1000) + '0]}';
  const send = (path) => fetch('ipc://localhost/' + path, { method: 'POST', body, headers: { 'Content-Type': 'application/json' } })
    .then(async (response) => [response.status, await response.json()]);
  const [, unread] = await peakOf(() => send('nothing'));
  const [refusal, refused] = await peakOf(() => send('invoke/harness_echo'));
  return { refusal, overUnread: refused - unread, unread, refused };
}
invoke('harness_echo', new Uint8Array(200000))
  .then(() => 'admitted', (error) => text(error))
  .then(async (result) => invoke('harness_remote_report', { result: [result, await largeBody().catch(text)] }));
</script>)";

// The harness's resident memory and its peak since the peak was last set back, in bytes.
Json memory(bool reset_peak) {
    if (reset_peak)
        std::ofstream("/proc/self/clear_refs") << "5";
    Json figures = Json::object();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        for (const auto& [field, name] : {std::pair{"VmRSS:", "resident"}, std::pair{"VmHWM:", "peak"}}) {
            if (line.starts_with(field))
                figures[name] = std::stoull(line.substr(std::string_view(field).size())) * 1024;
        }
    }
    return figures;
}

std::shared_ptr<const fw::ApplicationContext> harness_context(const std::string& remote_url) {
    auto context = std::make_shared<fw::ApplicationContext>();
    context->config.product_name = "harness";
    context->config.version = "0.0.1";
    context->config.identifier = "com.tarnis.harness";
    context->config.asset_scope = {"$TEMP/**"};
    context->config.csp = "script-src 'self'";
    for (const char* cmd : {"harness_config",
                            "harness_push",
                            "harness_async",
                            "harness_drop",
                            "harness_nothing",
                            "harness_noop",
                            "harness_mark",
                            "harness_bytes",
                            "harness_reply",
                            "harness_echo",
                            "harness_later",
                            "harness_later_count",
                            "harness_raw",
                            "harness_remote_result",
                            "harness_step",
                            "harness_done",
                            "plugin:event|listen",
                            "plugin:event|emit",
                            "plugin:webview|create_webview_window",
                            "plugin:window|get_all_windows",
                            "plugin:window|is_visible",
                            "plugin:window|close",
                            "plugin:app|version",
                            "plugin:dialog|open",
                            "harness_choose",
                            "plugin:path|resolve_directory"}) {
        context->permissions.allowed[cmd].push_back(local_main());
    }
    for (const char* cmd : {"harness_remote_report", "harness_memory"})
        context->permissions.allowed[cmd].push_back(remote_page(remote_url));
    // The page goes through the same table and serving road as the program's own front end.
    auto files = context::collect_front_end_files(TARNIS_HARNESS_PAGE_DIR).value();
    context->files = context::EmbeddedFileTable::from_owned_blob(context::build_embedded_blob(files).value()).value();
    return context;
}

// The JSON text of a string of `size` letters, as a command's writer leaves it: a reply's figure is the
// road's, not a serializer's.
std::string quoted_run(size_t size) {
    std::string text;
    text.reserve(size + 2);
    text.append(1, '"').append(size, 'a').append(1, '"');
    return text;
}

bool handle(Harness& harness, fw::Request request) {
    const Json* args = request.payload.json();
    auto& cmd = request.cmd;
    if (cmd == "harness_config") {
        request.responder.resolve(
            Json{{"mode", harness.mode}, {"assetFile", harness.asset_file.string()}, {"remoteUrl", harness.remote_url}}
                .dump());
    } else if (cmd == "harness_noop") {
        if (harness.measuring)
            harness.arrivals.push_back(Clock::now());
        request.responder.resolve("null");
    } else if (cmd == "harness_mark") {
        harness.measuring = !harness.measuring;
        request.responder.resolve("null");
    } else if (cmd == "harness_push") {
        auto app = request.app;
        auto value = args ? args->value("value", Json()) : Json();
        app.runtime().spawn([app, value, responder = request.responder] {
            app.emit("harness://pushed", value);
            responder.resolve("null");
        });
    } else if (cmd == "harness_async") {
        int value = args ? args->value("value", 0) : 0;
        request.app.runtime().spawn(
            [value, responder = request.responder] { responder.resolve(std::to_string(value + 1)); });
    } else if (cmd == "harness_drop") {
        // The command lets its call go without answering; the page must still get an answer.
    } else if (cmd == "harness_bytes") {
        // A byte member, as a list of numbers or as bytes: its length and the sum of its bytes.
        auto bytes = args && args->contains("bytes") ? json::as_bytes(args->at("bytes"))
                                                     : Result<std::vector<std::uint8_t>>(std::unexpected("no bytes"));
        if (!bytes) {
            request.responder.reject_text(bytes.error());
        } else {
            std::uint64_t sum = 0;
            for (auto byte : *bytes)
                sum += byte;
            request.responder.resolve(Json{{"length", bytes->size()}, {"sum", sum}}.dump());
        }
    } else if (cmd == "harness_reply") {
        request.responder.resolve(quoted_run(args->value("size", size_t{0})));
    } else if (cmd == "harness_later") {
        // Answered from a worker `ms` later: `value`, a string of `size` characters, or a refusal with `refuse`.
        ++harness.later_asked;
        auto answer = args ? *args : Json::object();
        request.app.runtime().spawn_after(std::chrono::milliseconds(answer.value("ms", 0)),
                                          [answer, sent = harness.later_sent, responder = request.responder] {
                                              if (answer.contains("refuse"))
                                                  responder.reject(answer.at("refuse"));
                                              else if (answer.contains("size"))
                                                  responder.resolve(quoted_run(answer.at("size").get<size_t>()));
                                              else
                                                  responder.resolve(answer.value("value", Json()).dump());
                                              ++*sent;
                                          });
    } else if (cmd == "harness_later_count") {
        request.responder.resolve(Json{{"asked", harness.later_asked}, {"sent", harness.later_sent->load()}}.dump());
    } else if (cmd == "harness_raw") {
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.payload.value);
        request.responder.resolve(std::to_string(bytes ? bytes->size() : 0));
    } else if (cmd == "harness_echo") {
        // Raw bytes come back as a list of numbers, a JSON argument as it came.
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.payload.value)) {
            request.responder.resolve(Json(*bytes).dump());
        } else {
            request.responder.resolve(args->dump());
        }
    } else if (cmd == "harness_choose") {
        // Answers the folder chooser the page opened as a user does: goes to the foreign folder, then presses
        // Select once the chooser shows it. True once pressed; the page asks again until then.
        GtkWidget* chooser = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                chooser = GTK_WIDGET(item->data);
        }
        g_list_free(windows);
        bool pressed = false;
        if (chooser) {
            fw::gtk::GText current(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
            if (current && harness.foreign_folder == current.get()) {
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                pressed = true;
            } else {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), harness.foreign_folder.c_str());
            }
        }
        request.responder.resolve(pressed ? "true" : "false");
    } else if (cmd == "harness_memory") {
        request.responder.resolve(memory(args && args->value("resetPeak", false)).dump());
    } else if (cmd == "harness_remote_report") {
        harness.remote_report = args->value("result", Json());
        request.responder.resolve("null");
    } else if (cmd == "harness_remote_result") {
        request.responder.resolve(harness.remote_report.dump());
    } else if (cmd == "harness_step") {
        // Each check says when it starts and, with its value, when it has ended.
        auto name = args ? args->value("name", std::string()) : std::string();
        if (args && args->contains("value")) {
            harness.results[name] = args->at("value");
            harness.step_ms[name] =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - harness.running_since).count();
            harness.running.clear();
        } else {
            harness.running = name;
            harness.running_since = Clock::now();
        }
        request.responder.resolve("null");
    } else if (cmd == "harness_done") {
        harness.results = args ? args->value("results", Json()) : Json();
        harness.finished = true;
        request.responder.resolve("null");
        (void)request.app.exit(0);
    } else {
        return false;
    }
    return true;
}

Json round_trip_figures(const std::vector<Clock::time_point>& arrivals) {
    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        gaps.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (gaps.empty())
        return Json();
    std::sort(gaps.begin(), gaps.end());
    return {{"count", gaps.size()},
            {"p50_us", gaps[gaps.size() / 2]},
            {"p99_us", gaps[gaps.size() * 99 / 100]},
            {"max_us", gaps.back()}};
}

}  // namespace

int main(int argc, char** argv) {
    if (auto display = fw::gtk::initialize(argc, argv); !display) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 2;
    }
    auto harness = std::make_shared<Harness>();
    fw::gtk::GtkOptions gtk_options{.ephemeral_storage = true};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--bench")
            harness->mode = "bench";
        if (arg == "--console")
            gtk_options.console_to_stdout = true;
    }
    auto paths = fw::standard_paths("com.tarnis.harness");
    harness->asset_file = paths.temp / ("tarnis-harness-asset-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(harness->asset_file) << "0123456789";
    harness->foreign_folder = paths.temp / ("tarnis-harness-" + std::to_string(::getpid()) + "-\xCE\xC4\xB5\xB5");
    std::filesystem::create_directories(harness->foreign_folder);
    auto remote_server = http::Server::start({}, [](http::Exchange& exchange) {
        (void)exchange.reply(200, {{"Content-Type", "text/html; charset=utf-8"}}, kRemotePage);
    });
    if (!remote_server) {
        std::fprintf(stderr, "%s\n", remote_server.error().c_str());
        return 2;
    }
    harness->remote_url = fmt::format("http://127.0.0.1:{}/remote.html", (*remote_server)->port());

    fw::Builder builder;
    builder.plugin(std::make_unique<fw::plugins::Dialog>());
    builder.invoke_handler([harness](fw::Request request) { return handle(*harness, std::move(request)); });
    builder.setup([](const fw::AppHandle& app) -> Status {
        fw::WindowConfig main;
        main.label = "main";
        main.width = 900;
        main.height = 600;
        TRY(app.create_window(main));
        return {};
    });
    auto app =
        builder.build(harness_context(harness->remote_url), paths, std::make_unique<fw::gtk::GtkBackend>(gtk_options));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 2;
    }
    // A page that never finishes must not hold the run for ever. The checks' calls of several megabytes
    // go through the sanitized build, and on a machine loaded with other tests they alone can take a minute.
    auto handle_copy = app->handle();
    handle_copy.runtime().spawn_after(std::chrono::seconds(240), [handle_copy] { (void)handle_copy.exit(1); });
    app->run({});
    (*remote_server)->stop();
    std::filesystem::remove(harness->asset_file);
    std::filesystem::remove(harness->foreign_folder);

    Json out = {{"mode", harness->mode}, {"finished", harness->finished}, {"results", harness->results}};
    if (harness->mode == "check")
        out["step_ms"] = harness->step_ms;
    if (!harness->finished)
        out["running"] = harness->running;
    if (harness->mode == "bench")
        out["round_trip"] = round_trip_figures(harness->arrivals);
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);
    return harness->finished ? 0 : 1;
}
