// A stand-in for both sidecar programs: "--http PORT" plays the director desk's, "--host HOST --port PORT"
// the voice studio's. It serves the health route ("/api/health", or "/health" with the voice marker) and
// "/" echoing its query, and appends one JSON line per start to $FAKE_SIDECAR_RECORD: argv, environment,
// where its streams go, its process group and the descriptors it inherited.
//
// $FAKE_SIDECAR_MODE (inherited, like everything a sidecar knows) picks a behaviour:
//   ready_after:N  listen only after N ms      never_listen  run without ever listening
//   no_reply       accept, never answer        status_503    health answers 503
//   no_marker      voice health without the marker          exit          end at once
//   grandchild     start a process of its own first (it stays in our process group)
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

extern char** environ;

namespace {

using test_support::Reply;

std::string link_of(const std::string& path) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

// The descriptors open at start (beyond the three streams), by what they point at.
nlohmann::json inherited_descriptors() {
    std::vector<std::pair<int, std::string>> found;
    {
        std::error_code ec;
        std::filesystem::directory_iterator it("/proc/self/fd", ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            int fd = std::atoi(it->path().filename().c_str());
            if (fd > 2)
                found.emplace_back(fd, link_of(it->path()));
        }
    }
    nlohmann::json fds = nlohmann::json::array();
    for (const auto& [fd, target] : found) {
        // The listing's own handle on /proc/self/fd is gone by now.
        if (::fcntl(fd, F_GETFD) == -1)
            continue;
        fds.push_back({{"fd", fd}, {"target", target}});
    }
    return fds;
}

pid_t start_grandchild() {
    pid_t pid = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "300";
    char* argv[] = {sleep_name, seconds, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

void append_record(const nlohmann::json& record) {
    const char* path = std::getenv("FAKE_SIDECAR_RECORD");
    if (!path || !*path)
        return;
    std::string line = record.dump() + "\n";
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)::write(fd, line.data(), line.size());
    ::close(fd);
}

[[noreturn]] void run_forever() {
    while (true)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
    std::string role, host = "127.0.0.1";
    int port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--http") {
            role = "director";
            port = std::atoi(argv[i + 1]);
        } else if (option == "--host") {
            role = "voice";
            host = argv[i + 1];
        } else if (option == "--port") {
            role = "voice";
            port = std::atoi(argv[i + 1]);
        }
    }
    if (role.empty() || port < 0) {
        std::fprintf(stderr, "usage: fake-sidecar --http PORT | --host HOST --port PORT\n");
        return 2;
    }
    const char* mode_text = std::getenv("FAKE_SIDECAR_MODE");
    const std::string mode = mode_text ? mode_text : "";

    nlohmann::json record{{"role", role},
                          {"pid", ::getpid()},
                          {"pgid", ::getpgrp()},
                          {"stdin", link_of("/proc/self/fd/0")},
                          {"stdout", link_of("/proc/self/fd/1")},
                          {"stderr", link_of("/proc/self/fd/2")},
                          {"fds", inherited_descriptors()}};
    record["argv"] = std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    record["env"] = env;
    if (mode == "grandchild")
        record["grandchild"] = start_grandchild();
    append_record(record);
    std::printf("fake %s sidecar started\n", role.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "fake %s sidecar diagnostics\n", role.c_str());

    if (mode == "exit")
        return 0;
    if (mode == "never_listen")
        run_forever();
    if (mode.starts_with("ready_after:"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 12)));

    test_support::LoopbackServer server(http::ServerOptions{.address = host, .port = static_cast<std::uint16_t>(port)});
    if (mode == "no_reply") {
        test_support::Gate never;
        server.set_fallback([never](const test_support::RecordedRequest&) { return Reply::empty(200).held(never); });
        run_forever();
    }
    if (role == "director") {
        server.on("GET", "/api/health",
                  mode == "status_503" ? Reply::text(503, "starting") : Reply::json(200, {{"ok", true}}));
    } else {
        nlohmann::json health{{"ok", true}};
        if (mode != "no_marker")
            health["service"] = "tarnis-voice";
        server.on("GET", "/health", mode == "status_503" ? Reply::text(503, "starting") : Reply::json(200, health));
    }
    server.on("GET", "/", [](const test_support::RecordedRequest& request) { return Reply::text(200, request.query); });
    run_forever();
}
