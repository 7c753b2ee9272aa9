#include "framework/plugins/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log.h"
#include "platform/paths.h"

namespace fw::plugins {
namespace {

constexpr std::string_view kTarget = "framework::single_instance";

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(file, arg, '\0'))
        args.push_back(arg);
    return args;
}

bool make_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Hands our arguments to the running instance; tries for a moment, since it may still be starting.
void notify_running_instance(const std::filesystem::path& socket_path) {
    Json message = {{"args", own_arguments()}, {"cwd", std::filesystem::current_path().string()}};
    sockaddr_un address;
    if (!make_address(socket_path, address))
        return;
    for (int attempt = 0; attempt < 40; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            send_all(fd, json::to_compact(message));
            ::close(fd);
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

SingleInstance::SingleInstance(Callback callback, std::filesystem::path runtime_dir, SecondLaunch second_launch)
    : callback_(std::move(callback)), runtime_dir_(std::move(runtime_dir)), second_launch_(second_launch) {}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
}

Status SingleInstance::initialize(const AppHandle& app) {
    std::filesystem::path dir = runtime_dir_.empty() ? platform::runtime_dir() : runtime_dir_;
    const std::string& id = app.context().config.identifier;
    auto lock_path = dir / (id + ".lock");
    auto socket_path = dir / (id + ".sock");

    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0)
        return std::unexpected(fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno)));
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (second_launch_ == SecondLaunch::Refuse) {
            return std::unexpected(fmt::format("another instance is running on the runtime folder {} (it holds {})",
                                               dir.string(), lock_path.string()));
        }
        // Another instance runs: hand over and end this process before any window or hook.
        notify_running_instance(socket_path);
        std::fflush(nullptr);
        std::_Exit(0);
    }

    sockaddr_un address;
    if (!make_address(socket_path, address))
        return std::unexpected(std::string("runtime folder path too long"));
    ::unlink(socket_path.c_str());  // left over by an instance that ended abnormally; we hold the lock
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path.string(), std::strerror(errno)));
    }
    ::chmod(socket_path.c_str(), 0600);

    std::thread([fd = listen_fd_, app, callback = callback_] {
        for (;;) {
            int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            std::string data;
            char chunk[4096];
            ssize_t n;
            while (data.size() < (1 << 20) && (n = ::recv(client, chunk, sizeof chunk, 0)) > 0)
                data.append(chunk, n);
            ::close(client);
            auto parsed = json::parse(data);
            Json message = parsed ? std::move(*parsed) : Json();
            std::vector<std::string> args;
            std::string cwd;
            if (message.is_object()) {
                if (message.contains("args") && message["args"].is_array()) {
                    for (auto& arg : message["args"]) {
                        if (arg.is_string())
                            args.push_back(arg.get<std::string>());
                    }
                }
                if (message.contains("cwd") && message["cwd"].is_string())
                    cwd = message["cwd"].get<std::string>();
            }
            LOG_DEBUG(kTarget, "second instance started");
            app.run_on_main([app, callback, args = std::move(args), cwd = std::move(cwd)]() mutable {
                callback(app, std::move(args), std::move(cwd));
            });
        }
    }).detach();
    return {};
}

}  // namespace fw::plugins
