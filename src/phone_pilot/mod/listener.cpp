#include "phone_pilot/mod/listener.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "core/os_error.h"

namespace phone_pilot {

namespace {

// As deep as the system allows (net.core.somaxconn caps it): connections a crowd completes faster than the
// loop takes them wait in this queue, and once it is full the kernel drops every new SYN, the phone's too,
// which then retries only after a second or more. Queued, the phone's turn comes within the crowd's length.
constexpr int kBacklog = SOMAXCONN;

// One attempt; the errno of the step that failed.
std::expected<UniqueFd, int> listen_once(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::unexpected(errno);
    // Lets a restart bind past connections of the previous server left in TIME_WAIT; a socket that still
    // listens on the port keeps it (SO_REUSEPORT, which would share it, is never set).
    int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return std::unexpected(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(errno);
    if (::listen(fd.get(), kBacklog) != 0)
        return std::unexpected(errno);
    return fd;
}

}  // namespace

Result<UniqueFd> listen_for_phones(std::uint16_t port, const ListenerSettings& settings) {
    int last_error = 0;
    UniqueFd listener;
    for (int attempt = 0; attempt < settings.attempts && !listener; ++attempt) {
        auto bound = listen_once(port);
        if (bound) {
            listener = std::move(*bound);
        } else if (bound.error() == EADDRINUSE) {
            last_error = bound.error();
            std::this_thread::sleep_for(settings.pause);
        } else {
            return std::unexpected(fmt::format("端口 {} 无法监听：{}", port, os_error_text(bound.error())));
        }
    }
    if (!listener)
        return std::unexpected(
            fmt::format("端口 {} 仍被占用，请稍后重试或更换端口：{}", port, os_error_text(last_error)));
    int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("socket 配置失败：{}", os_error_text(errno)));
    return listener;
}

}  // namespace phone_pilot
