/*
 * Gives the sidecar tests a private environment and ways to observe child processes from outside.
 * SetUp points the app's folders at temporary directories, picks the ports and links the fake
 * under both program names, and options() hands the same folder and ports to a headless app. The
 * environment set here is process-wide and reaches the sidecars by inheritance, so it has to be in
 * place before a test starts one. The fakes' record file is the evidence that starts() and
 * wait_for_starts() read back.
 */
#include "sidecar_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/http_client.h"
#include "support/build_paths.h"

namespace director_test {

using namespace std::chrono_literals;

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero here, so bind lets the kernel choose one and getsockname writes the
    // choice back into the same struct. The socket is closed before returning so that a sidecar
    // can bind the number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool process_ended(pid_t pid) {
    // Signal 0 delivers nothing and only tests for existence. An error other than ESRCH, such as
    // EPERM, means the process is still there.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string stat_text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ")", so the last one is
    // the reliable anchor. In "42 (a) b) Z 1" the state letter sits two characters after it.
    auto close = stat_text.rfind(')');
    return close != std::string::npos && stat_text.substr(close + 2, 1) == "Z";
}

// A minute at most: a bound on a hang, generous for a sanitized build on a busy machine.
bool ends_soon(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Asks once more, so a process that ended just as the deadline passed still counts.
    return process_ended(pid);
}

std::optional<std::string> fetch(const std::string& url) {
    auto request = http::Request::get(url);
    request.direct = true;
    request.timeouts.total = 30s;
    auto response = http::Client().send(request);
    if (!response)
        return std::nullopt;
    return response->text();
}

void SidecarTest::SetUp() {
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    director_port_ = free_port();
    voice_port_ = free_port();
    ::setenv("FAKE_SIDECAR_RECORD", (records_ / "starts.jsonl").c_str(), 1);
    ::unsetenv("FAKE_SIDECAR_MODE");
    // Tests compare the whole list from sidecar_env(), so a variable exported by the calling shell
    // would show up as an extra entry.
    for (const char* name : {"DEEPSEEK_API_KEY", "VOICE_LLM_API_KEY", "VOICE_COMFY_URL", "VOICE_INDEXTTS_URL"})
        ::unsetenv(name);
    link_sidecars();
}

void SidecarTest::TearDown() {
    ::unsetenv("FAKE_SIDECAR_MODE");
}

app_lib::StartOptions SidecarTest::options() const {
    auto options = test_support::HeadlessApp::default_options();
    options.relay_url = relay_base_;
    options.sidecars.executable_dir = programs_.path();
    options.sidecars.director.port = director_port_;
    options.sidecars.director.probe_interval = 50ms;
    options.sidecars.director.start_deadline = 30s;
    options.sidecars.voice.port = voice_port_;
    options.sidecars.voice.ready_interval = 50ms;
    options.sidecars.voice.ready_deadline = 30s;
    options.sidecars.voice.silence_interval = 50ms;
    options.sidecars.voice.silence_deadline = 30s;
    return options;
}

void SidecarTest::link_sidecars() const {
    for (const char* name : {"director-sidecar", "voice-sidecar"}) {
        std::error_code ec;
        // The error goes into `ec` and is dropped, so a link that already exists does not throw.
        std::filesystem::create_symlink(test_support::build_dir() / "fake-sidecar", programs_ / name, ec);
    }
}

void SidecarTest::set_mode(const std::string& mode) const {
    ::setenv("FAKE_SIDECAR_MODE", mode.c_str(), 1);
}

std::vector<nlohmann::json> SidecarTest::starts() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(records_ / "starts.jsonl");
    std::string line;
    while (std::getline(in, line))
        out.push_back(nlohmann::json::parse(line));
    return out;
}

std::vector<nlohmann::json> SidecarTest::wait_for_starts(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    auto found = starts();
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        found = starts();
    }
    // May hold fewer than `count` records after the deadline, so callers assert the size before
    // indexing.
    return found;
}

std::vector<std::string> SidecarTest::sidecar_env(const nlohmann::json& start) {
    std::vector<std::string> out;
    for (const auto& entry : start.at("env")) {
        auto text = entry.get<std::string>();
        if (text.starts_with("TARNIS_DIRECTOR_") || text.starts_with("DEEPSEEK_") || text.starts_with("VOICE_"))
            out.push_back(text);
    }
    return out;
}

}  // namespace director_test
