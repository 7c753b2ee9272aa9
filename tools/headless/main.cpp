// tarnis-headless: the real start-up and commands without windows. Reads one JSON invoke per line on
// standard input, answers strictly one at a time, and prints one JSON line per reply and per event.
// The console log goes to standard error so that standard output carries only this protocol.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commands/logs.h"
#include "core/log.h"
#include "framework/headless/backend.h"
#include "lib.h"

namespace {

std::mutex out_mutex;

// Replies and payloads keep the key order in which the back end wrote them.
using Ordered = nlohmann::ordered_json;

void print_line(const Ordered& line) {
    std::lock_guard lock(out_mutex);
    std::string text = line.dump(-1, ' ', false, Ordered::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Ordered parse_or_text(const std::string& text) {
    auto value = Ordered::parse(text, nullptr, false);
    return value.is_discarded() ? Ordered(text) : value;
}

int usage() {
    std::fprintf(stderr, "usage: tarnis-headless [--relay-url URL] < invokes.jsonl\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    app_lib::StartOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return usage(), 0;
        if (arg == "--relay-url" && i + 1 < argc) {
            options.relay_url = argv[++i];
            continue;
        }
        std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
        return usage();
    }

    auto logs = commands::logs::install_log_pipeline({.console_fd = 2});
    if (!logs) {
        std::fprintf(stderr, "failed to set global default subscriber: %s\n", logs.error().c_str());
        return 101;
    }
    LOG_INFO("app_lib", "Tarnis Vastrel starting...");

    fw::headless::HeadlessBackend* backend = nullptr;
    options.make_backend = [&backend] {
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        backend = made.get();
        return made;
    };
    auto app = app_lib::build_application(options, *logs);
    if (!app) {
        std::fprintf(stderr, "error while building application: %s\n", app.error().c_str());
        return 101;
    }
    backend->set_event_listener([](const fw::headless::EmittedEvent& event) {
        print_line(Ordered{{"event", event.name}, {"payload", parse_or_text(event.payload_json)}});
    });

    int exit_code = 0;
    std::thread loop([&] { exit_code = app->run(app_lib::stop_services_on_exit); });
    backend->wait_started();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto input = fw::Json::parse(line, nullptr, false);
        if (!input.is_object() || !input.contains("cmd") || !input["cmd"].is_string()) {
            print_line(
                Ordered{{"cmd", nullptr}, {"ok", false}, {"error", "invalid input line: expected {\"cmd\": ...}"}});
            continue;
        }
        std::string cmd = input["cmd"].get<std::string>();
        std::string window = input.value("window", std::string("main"));
        std::string origin = input.value("origin", std::string("local"));
        fw::Payload payload;
        payload.value = input.contains("args") ? input["args"] : fw::Json::object();
        auto reply = backend
                         ->invoke(window, window, origin == "local" ? fw::Origin::Local() : fw::Origin::Remote(origin),
                                  cmd, std::move(payload))
                         .get();
        if (reply.ok) {
            print_line(Ordered{{"cmd", cmd}, {"ok", true}, {"value", parse_or_text(reply.json)}});
        } else {
            print_line(Ordered{{"cmd", cmd}, {"ok", false}, {"error", parse_or_text(reply.json)}});
        }
    }
    (void)app->handle().exit(0);
    loop.join();
    (void)exit_code;
    return 0;
}
