// A pilot server running over TLS on 127.0.0.1 (a free port), with a fresh state whose pairing token is set,
// for tests and benchmarks that talk to it as a phone would.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/unique_fd.h"
#include "phone_pilot/mod/server_thread.h"
#include "phone_pilot/server/router.h"
#include "support/listen_socket.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace test_support {

inline constexpr std::string_view kPilotToken = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";

struct RunningPilot {
    TempDir dir;
    std::string ca_file = (dir / "ca.pem").string();  // the certificate, for clients to verify it
    std::shared_ptr<phone_pilot::PhonePilotState> state = phone_pilot::new_phone_pilot_state();
    std::shared_ptr<phone_pilot::PilotShutdown> shutdown = std::make_shared<phone_pilot::PilotShutdown>();
    phone_pilot::PilotServerSettings settings;
    std::uint16_t port = 0;
    std::thread thread;

    explicit RunningPilot(phone_pilot::PilotServerSettings settings_in = {}) : settings(settings_in) {
        const auto& cert = pilot_test_certificate();
        write_file(ca_file, cert.certificate_pem);
        UniqueFd listener = listen_on_loopback(0);
        port = local_port(listener.get());
        phone_pilot::set_pairing_token(*state, std::string(kPilotToken));
        thread = std::thread(phone_pilot::run_phone_pilot_runtime, std::move(listener), test_tls_identity(), shutdown,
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
