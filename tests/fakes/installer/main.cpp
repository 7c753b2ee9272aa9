// Stands in for the release installer: writes one JSON line with its arguments, process, session and
// parent to the file FAKE_INSTALLER_RECORD names, lives on until the file FAKE_INSTALLER_RELEASE names
// exists (a test creates it once the program has ended; 120 s at most, a bound on a hang), then writes a
// second line with its parent at that moment. A parent is named by its process id and its command name, so
// a test can tell the program from whoever adopted the installer after it ended. Watching for the parent to
// change instead would wait in vain when, on a busy machine, the installer's main first runs after the
// program has already ended.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

std::string parent_command() {
    std::ifstream in("/proc/" + std::to_string(::getppid()) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("FAKE_INSTALLER_RECORD");
    if (!record)
        return 2;
    nlohmann::json started;
    started["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i)
        started["argv"].push_back(argv[i]);
    started["pid"] = ::getpid();
    started["sid"] = ::getsid(0);
    started["ppid"] = ::getppid();
    started["parent"] = parent_command();
    {
        std::ofstream out(record, std::ios::app);
        out << started.dump() << '\n';
    }
    const char* release = std::getenv("FAKE_INSTALLER_RELEASE");
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (release && !std::filesystem::exists(release) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream out(record, std::ios::app);
    out << nlohmann::json{{"done", true}, {"ppid", ::getppid()}, {"parent", parent_command()}}.dump() << '\n';
    return 0;
}
