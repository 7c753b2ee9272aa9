// A pilot server running over TLS on 127.0.0.1 (a free port), with a fresh state whose pairing token is set,
// for tests and benchmarks that talk to it as a phone would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/unique_fd.h"
#include "phone_pilot/cert/pilot_certificate.h"
#include "phone_pilot/mod/server_thread.h"
#include "phone_pilot/server/router.h"
#include "support/temp_dir.h"

namespace test_support {

inline constexpr std::string_view kPilotToken = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";

// A socket listening on `address` (host order, e.g. INADDR_ANY) and `port` (0: any free one), or an invalid
// one when that fails.
inline UniqueFd listen_on(std::uint32_t address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd.get(), 128) != 0)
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

// One certificate for the whole test program: making one per server would only slow the tests.
inline const phone_pilot::PilotCertificate& pilot_test_certificate() {
    static const phone_pilot::PilotCertificate cert =
        phone_pilot::generate_pilot_certificate({}, core::system_clock()).value().pem;
    return cert;
}

struct RunningPilot {
    TempDir dir;
    std::string ca_file = (dir / "ca.pem").string();  // the certificate, for clients to verify it
    std::shared_ptr<phone_pilot::PhonePilotState> state = phone_pilot::new_phone_pilot_state();
    std::shared_ptr<phone_pilot::PilotShutdown> shutdown = std::make_shared<phone_pilot::PilotShutdown>();
    std::uint16_t port = 0;
    std::thread thread;

    explicit RunningPilot(phone_pilot::PilotServerSettings settings = {}) {
        const auto& cert = pilot_test_certificate();
        write_file(ca_file, cert.certificate_pem);
        UniqueFd listener = listen_on_loopback(0);
        port = local_port(listener.get());
        phone_pilot::set_pairing_token(*state, std::string(kPilotToken));
        thread = std::thread(phone_pilot::run_phone_pilot_runtime, std::move(listener),
                             http::TlsIdentity{cert.certificate_pem, cert.private_key_pem}, shutdown,
                             phone_pilot::build_phone_pilot_router(state), settings);
    }
    ~RunningPilot() {
        shutdown->request_stop();
        thread.join();
    }
    RunningPilot(const RunningPilot&) = delete;
    RunningPilot& operator=(const RunningPilot&) = delete;

    std::string url(std::string_view target) const {
        return "https://127.0.0.1:" + std::to_string(port) + std::string(target);
    }
};

}  // namespace test_support
