#include "framework/plugins/single_instance.h"

#include <fcntl.h>
#include <fmt/ranges.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log.h"
#include "core/private_dir.h"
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

// The working folder to hand over: one that was deleted has no path of its own any more, so the shell's
// idea of it stands in, else nothing.
std::string working_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec)
        return cwd.string();
    const char* pwd = std::getenv("PWD");
    return pwd && pwd[0] == '/' ? std::string(pwd) : std::string();
}

// Hands our arguments to the running instance; tries for a moment, since it may still be starting.
void notify_running_instance(const std::filesystem::path& socket_path) {
    Json message = {{"args", own_arguments()}, {"cwd", working_folder()}};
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

// Opens our lock file in `dir`, a private folder of this account's: a file there that is not a plain file
// of this account's (only root could have put it there) makes the folder unusable rather than shared.
Result<int> open_own_lock(const std::filesystem::path& lock_path) {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::unexpected(fmt::format("{} is not a file of this account's", lock_path.string()));
    }
    return fd;
}

// Where our lock and socket may go, in order: $XDG_RUNTIME_DIR (or the folder given), made owner-only
// when it is missing, as the XDG rules ask; then a private folder under this account's cache folder, as
// GLib does without a runtime folder. Never /tmp, where every account would share one lock and socket.
std::vector<std::filesystem::path> runtime_candidates(const std::filesystem::path& given, const std::string& id) {
    std::vector<std::filesystem::path> out;
    if (auto first = given.empty() ? platform::runtime_dir() : given; !first.empty()) {
        out.push_back(first);
    } else {
        LOG_WARN(kTarget, "XDG_RUNTIME_DIR is not set: the single-instance lock goes to a private folder instead");
    }
    out.push_back(platform::cache_home() / id / "runtime");
    return out;
}

// Makes the folder when it is missing and checks that it is this account's alone.
Status prepare_runtime_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        if (auto made = create_private_dir(dir); !made)
            return std::unexpected(fmt::format("is missing and cannot be made: {}", made.error()));
        LOG_WARN(kTarget, "the runtime folder {} was missing: made it, for this account only", dir.string());
    }
    return check_private_dir(dir);
}

}  // namespace

SingleInstance::SingleInstance(Callback callback, std::filesystem::path runtime_dir, SecondLaunch second_launch)
    : callback_(std::move(callback)), runtime_dir_(std::move(runtime_dir)), second_launch_(second_launch) {}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
}

Status SingleInstance::initialize(const AppHandle& app) {
    const std::string& id = app.context().config.identifier;
    std::filesystem::path dir;
    std::vector<std::string> refused;
    for (const auto& candidate : runtime_candidates(runtime_dir_, id)) {
        Status usable = prepare_runtime_dir(candidate);
        sockaddr_un unused;
        if (usable && !make_address(candidate / (id + ".sock"), unused))
            usable = std::unexpected(std::string("is too long a path for a socket"));
        if (usable) {
            auto fd = open_own_lock(candidate / (id + ".lock"));
            if (fd) {
                lock_fd_ = *fd;
                dir = candidate;
                break;
            }
            usable = std::unexpected(fd.error());
        }
        refused.push_back(fmt::format("{}: {}", candidate.string(), usable.error()));
        LOG_WARN(kTarget, "the runtime folder {} cannot be used ({}); trying the next", candidate.string(),
                 usable.error());
    }
    if (lock_fd_ < 0)
        return std::unexpected(
            fmt::format("no runtime folder of this account's can be used ({})", fmt::join(refused, "; ")));
    if (!refused.empty())
        LOG_WARN(kTarget, "the single-instance lock and socket are in {}", dir.string());
    auto lock_path = dir / (id + ".lock");
    auto socket_path = dir / (id + ".sock");
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        // Another instance of this account runs: a lock of ours in a folder of this account's alone.
        if (second_launch_ == SecondLaunch::Refuse) {
            std::fprintf(stderr, "another instance is running on the runtime folder %s (it holds %s)\n",
                         dir.string().c_str(), lock_path.string().c_str());
            std::fflush(nullptr);
            std::_Exit(kAnotherInstanceExitCode);
        }
        // Hand over and end this process before any window or hook.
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
            LOG_DEBUG(kTarget, "second instance started in {}", cwd.empty() ? "no known folder" : cwd);
            app.run_on_main([app, callback, args = std::move(args), cwd = std::move(cwd)]() mutable {
                callback(app, std::move(args), std::move(cwd));
            });
        }
    }).detach();
    return {};
}

}  // namespace fw::plugins
