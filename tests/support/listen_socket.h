// Listening sockets on loopback or any address, for tests that hold a port or need one of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "core/unique_fd.h"

namespace test_support {

// A socket listening on `address` (host order, e.g. INADDR_ANY) and `port` (0: any free one), with a backlog
// as deep as the pilot's own listener, or an invalid one when that fails.
inline UniqueFd listen_on(std::uint32_t address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd.get(), SOMAXCONN) != 0)
        return UniqueFd();
    return fd;
}

inline UniqueFd listen_on_loopback(std::uint16_t port) {
    return listen_on(INADDR_LOOPBACK, port);
}

inline std::uint16_t local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace test_support
