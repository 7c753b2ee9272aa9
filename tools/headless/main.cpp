// tarnis-headless: the real start-up and commands without windows. Reads one JSON invoke per line on
// standard input, answers strictly one at a time, and prints one JSON line per reply and per event.
// The console log, and whatever the program prints on standard output (provider progress lines), go to
// standard error; the protocol is written on a copy of the original standard output, which carries only it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "commands/logs.h"
#include "context/embedded_files.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "core/log.h"
#include "framework/browser/headless_bridge.h"
#include "framework/headless/backend.h"
#include "framework/page_api.h"
#include "framework/quit_signals.h"
#include "lib.h"
#include "lib/end_process.h"
#include "lib/end_to_end.h"
#include "platform/heap.h"
#include "relay/built_in_relay.h"

namespace {

std::mutex out_mutex;
// The protocol's own copy of standard output. Standard output itself is pointed at standard error, so
// that what parts of the program print there (provider progress lines) cannot break the protocol.
FILE* protocol_out = stdout;

// Keeps standard output for the protocol alone; false when the descriptors cannot be set up.
bool reserve_stdout_for_protocol() {
    int protocol_fd = dup(STDOUT_FILENO);
    if (protocol_fd < 0)
        return false;
    FILE* out = fdopen(protocol_fd, "w");
    if (!out) {
        close(protocol_fd);
        return false;
    }
    std::fflush(stdout);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(out);
        return false;
    }
    protocol_out = out;
    return true;
}

// Replies and payloads keep the key order in which the back end wrote them.
using Ordered = nlohmann::ordered_json;

void print_line(const Ordered& line) {
    std::lock_guard lock(out_mutex);
    std::string text = json::to_compact(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), protocol_out);
    std::fflush(protocol_out);
}

Ordered parse_or_text(const std::string& text) {
    auto value = Ordered::parse(text, nullptr, false);
    return value.is_discarded() ? Ordered(text) : value;
}

// The call of an input line between its start and its printed reply. When the application ends by
// itself, the reply that the ending command gives (install_update answers after asking for the exit) is
// still printed; a call still working after a few seconds is left, as the program leaves it.
class CallInFlight {
  public:
    // False once the run is ending: the line is not started.
    bool begin() {
        std::lock_guard lock(mutex_);
        if (ending_)
            return false;
        busy_ = true;
        return true;
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
    void end_run_after_reply(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ending_ = true;
        idle_.wait_for(lock, limit, [this] { return !busy_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    bool ending_ = false;
};

// One invoke line. Read with the strict reader: a line it refuses is answered with its reason.
struct InvokeLine {
    std::string cmd;
    std::optional<json::Value> args;
    std::optional<std::string> window;
    std::optional<std::string> origin;
};

constexpr auto json_record(json::For<InvokeLine>) {
    return json::record<InvokeLine>("InvokeLine", json::field("cmd", &InvokeLine::cmd),
                                    json::field("args", &InvokeLine::args), json::field("window", &InvokeLine::window),
                                    json::field("origin", &InvokeLine::origin));
}

// Lines longer than this are answered without being held: a bigger invoke is no invoke of ours.
constexpr std::size_t kMaxLineBytes = 64u << 20;

enum class LineRead { Line, TooLong, End };

// Lines of standard input, read in blocks; a line over the limit is read to its end and dropped.
class LineReader {
  public:
    LineRead next(std::string& line) {
        line.clear();
        bool too_long = false;
        bool any = false;
        while (true) {
            if (at_ == filled_ && !refill())
                break;
            any = true;
            const char* start = buffer_ + at_;
            const char* end = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
            const std::size_t length = (end ? end : buffer_ + filled_) - start;
            if (!too_long && line.size() + length > kMaxLineBytes) {
                too_long = true;
                std::string().swap(line);
            }
            if (!too_long)
                line.append(start, length);
            at_ += length + (end ? 1 : 0);
            if (end)
                return too_long ? LineRead::TooLong : LineRead::Line;
        }
        if (!any)
            return LineRead::End;
        return too_long ? LineRead::TooLong : LineRead::Line;
    }

  private:
    bool refill() {
        while (true) {
            ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR)
                continue;
            at_ = 0;
            filled_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            return n > 0;
        }
    }

    char buffer_[64 * 1024];
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

void refuse_line(const Ordered& cmd, const std::string& reason) {
    print_line(Ordered{{"cmd", cmd}, {"ok", false}, {"error", "invalid input line: " + reason}});
}

int usage() {
    std::fprintf(stderr,
                 "usage: tarnis-headless [--relay-url URL] [--ark-url URL] [--ark-poll-ms MS] [--siliconflow-url URL]\n"
                 "                       [--http-bridge PORT [--front-end DIR]] < invokes.jsonl\n"
                 "  --relay-url URL     speak to the relay at URL (a local fake) instead of the built-in one\n"
                 "  --ark-url URL       the whole Ark API base address (the vendor's ends in /api/v3)\n"
                 "  --ark-poll-ms MS    the pause before each poll of an Ark task (3000 by default)\n"
                 "  --siliconflow-url URL  the SiliconFlow API base address, without a trailing /\n"
                 "  --http-bridge PORT  also serve the front end and the page API over HTTP on 127.0.0.1:PORT\n"
                 "                      (0: the data folder's port when free, else any), announced as\n"
                 "                      the first line {\"bridge\": URL}, the start page's address under the\n"
                 "                      data folder's own host name below localhost, with a new key\n"
                 "  --front-end DIR     serve this built front-end folder instead of the embedded files\n"
                 "  --hand-over         on a runtime folder another instance holds, do what the program does:\n"
                 "                      hand this launch to it and exit 0 (without it: refuse, exit 101)\n"
                 "SIGINT, SIGTERM and SIGHUP end the run as the end of input does: the bridge's pages write what\n"
                 "they hold (at most 3 s), the sidecars stop (exit status 128 + the signal's number); a second one\n"
                 "stops the wait for the pages only; a third ends it at once, the sidecars stopped first\n"
                 "environment:\n"
                 "  TARNIS_E2E_DIRECTOR_PORT, TARNIS_E2E_VOICE_PORT  start the director and voice sidecars on\n"
                 "                      these ports instead of the product's\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::keep_few_heaps();
    std::optional<fw::browser::HeadlessBridgeSettings> bridge_settings;
    std::optional<std::string> front_end;
    app_lib::StartOptions options;
    // A second run on a busy runtime folder says so and fails, rather than dropping its input.
    options.second_launch = fw::plugins::SecondLaunch::Refuse;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return usage(), 0;
        if (arg == "--hand-over") {
            options.second_launch = fw::plugins::SecondLaunch::HandOver;
            continue;
        }
        if (arg == "--relay-url" && i + 1 < argc) {
            options.relay_url = argv[++i];
            continue;
        }
        if (arg == "--ark-url" && i + 1 < argc) {
            options.ai_providers.ark_base_url = argv[++i];
            continue;
        }
        if (arg == "--ark-poll-ms" && i + 1 < argc) {
            std::string value = argv[++i];
            char* end = nullptr;
            unsigned long ms = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || ms > 3'600'000) {
                std::fprintf(stderr, "invalid poll pause: %s\n", value.c_str());
                return usage();
            }
            options.ai_providers.ark_poll_interval = std::chrono::milliseconds(ms);
            continue;
        }
        if (arg == "--siliconflow-url" && i + 1 < argc) {
            options.ai_providers.siliconflow_base_url = argv[++i];
            continue;
        }
        if ((arg == "--http-bridge" || arg == "--front-end") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--front-end") {
                front_end = value;
                continue;
            }
            char* end = nullptr;
            unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port > 65535) {
                std::fprintf(stderr, "invalid port: %s\n", value.c_str());
                return usage();
            }
            bridge_settings.emplace().port = static_cast<std::uint16_t>(port);
            continue;
        }
        std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
        return usage();
    }
    if (front_end && !bridge_settings) {
        std::fprintf(stderr, "--front-end needs --http-bridge\n");
        return usage();
    }
    auto sidecars = app_lib::start_up_sidecar_settings(app_lib::Program::Headless);
    if (!sidecars) {
        std::fprintf(stderr, "%s\n", sidecars.error().c_str());
        return 2;
    }
    options.sidecars = *sidecars;

    if (!reserve_stdout_for_protocol()) {
        std::fprintf(stderr, "cannot set up standard output for the protocol\n");
        return app_lib::kStartFailedExitCode;
    }
    auto logs = commands::logs::install_log_pipeline({.console_fd = 2});
    if (!logs) {
        std::fprintf(stderr, "failed to set global default subscriber: %s\n", logs.error().c_str());
        return app_lib::kStartFailedExitCode;
    }
    LOG_INFO("app_lib", "Tarnis Vastrel starting...");

    fw::headless::HeadlessBackend* backend = nullptr;
    if (bridge_settings && !front_end) {
        auto files = context::EmbeddedFileTable::from_static_blob(context::linked_embedded_blob());
        if (!files) {
            std::fprintf(stderr, "%s\n", files.error().c_str());
            return app_lib::kStartFailedExitCode;
        }
        options.embedded_files = *files;
    }
    options.make_backend = [&backend] {
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        backend = made.get();
        return made;
    };
    auto app = app_lib::build_application(options, *logs);
    if (!app) {
        std::fprintf(stderr, "error while building application: %s\n", app.error().c_str());
        return app_lib::kStartFailedExitCode;
    }
    std::atomic<fw::browser::Bridge*> bridge_for_events{nullptr};
    backend->set_event_listener([&bridge_for_events](const fw::headless::EmittedEvent& event) {
        print_line(Ordered{{"event", event.name}, {"payload", parse_or_text(event.payload_json)}});
        if (auto* bridge = bridge_for_events.load())
            bridge->deliver(event.target, event.name, event.payload_json);
    });

    // The run ends once, by whichever comes first: the end of input, or the application ending by itself
    // (its last window closed, exit_app, a quit signal; the exit has run) while input may still come.
    std::atomic<bool> ending{false};
    CallInFlight in_flight;
    std::thread loop([&] {
        const int exit_code = app->run(app_lib::on_run_event);
        if (ending.exchange(true))
            return;  // the end of input ends the run
        if (auto* bridge = bridge_for_events.exchange(nullptr))
            bridge->stop();
        in_flight.end_run_after_reply(std::chrono::seconds(5));
        // No reply line is left half written.
        std::lock_guard lock(out_mutex);
        app_lib::end_process(exit_code);
    });
    backend->wait_started();

    std::unique_ptr<fw::browser::Bridge> bridge;
    if (bridge_settings) {
        if (front_end)
            bridge_settings->front_end = *front_end;
        bridge_settings->page_scripts = {std::string(fw::page_api_script())};
        // The pages show pictures of the relay they speak to (its login cards, its results).
        bridge_settings->media_origins = {options.relay_url.value_or(std::string(relay::built_in_relay_url()))};
        bridge_settings->notice = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
        auto started = fw::browser::start_headless_bridge(*backend, app->handle(), std::move(*bridge_settings));
        if (!started) {
            std::fprintf(stderr, "failed to start the browser bridge: %s\n", started.error().c_str());
            (void)app->handle().exit(app_lib::kStartFailedExitCode);
            loop.join();
            app_lib::end_process(app_lib::kStartFailedExitCode);
        }
        bridge = std::move(*started);
        bridge_for_events = bridge.get();
        print_line(Ordered{{"bridge", bridge->address()}});
    }

    std::string line;
    LineReader input_lines;
    while (true) {
        auto read = input_lines.next(line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::TooLong) {
            refuse_line(nullptr, fmt::format("longer than {} bytes", kMaxLineBytes));
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto parsed = json::parse(line);
        if (!parsed) {
            refuse_line(nullptr, parsed.error());
            continue;
        }
        const std::string* named = json::text_member(*parsed, "cmd");
        Ordered cmd_of_line = named ? Ordered(*named) : Ordered(nullptr);
        if (!parsed->is_object()) {
            refuse_line(nullptr, json::invalid_type(json::unexpected_text(*parsed), "an object {\"cmd\": ...}"));
            continue;
        }
        auto input = json::from_value<InvokeLine>(*parsed);
        if (!input) {
            refuse_line(cmd_of_line, input.error());
            continue;
        }
        std::string window = input->window.value_or("main");
        std::string origin = input->origin.value_or("local");
        fw::Payload payload;
        payload.value = input->args ? std::move(*input->args) : fw::Json::object();
        const std::string cmd = input->cmd;
        if (!in_flight.begin())
            break;
        auto reply = backend->call(window, window, origin == "local" ? fw::Origin::Local() : fw::Origin::Remote(origin),
                                   std::move(input->cmd), std::move(payload));
        if (reply.ok) {
            print_line(Ordered{{"cmd", cmd}, {"ok", true}, {"value", parse_or_text(reply.json)}});
        } else {
            print_line(Ordered{{"cmd", cmd}, {"ok", false}, {"error", parse_or_text(reply.json)}});
        }
        in_flight.end();
    }
    if (ending.exchange(true)) {
        loop.join();  // the application ended by itself: its loop thread ends the run
    }
    // The bridge's pages are asked to save what they hold as the exit begins, and answer through it: it
    // stops once the loop has ended.
    (void)app->handle().exit(0);
    loop.join();
    bridge_for_events = nullptr;
    if (bridge)
        bridge->stop();
    // Calls may still be running on worker threads: end as the program does.
    app_lib::end_process(0);
}
