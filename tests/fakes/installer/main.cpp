// Stands in for the release installer: writes one JSON line with its arguments, process, session and
// parent to the file FAKE_INSTALLER_RECORD names, lives on for FAKE_INSTALLER_LINGER_MS (1500 by default),
// then writes a second line with its parent at that moment.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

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
    {
        std::ofstream out(record, std::ios::app);
        out << started.dump() << '\n';
    }
    const char* linger = std::getenv("FAKE_INSTALLER_LINGER_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(linger ? std::atoi(linger) : 1500));
    std::ofstream out(record, std::ios::app);
    out << nlohmann::json{{"done", true}, {"ppid", ::getppid()}}.dump() << '\n';
    return 0;
}
