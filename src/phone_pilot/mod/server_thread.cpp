/*
 * Runs the pilot's HTTPS server on the calling thread until it ends or is told to stop from
 * another thread. The server is opened, attached to the shutdown handle, run, then detached and
 * stopped. One lock guards the stop mark and the server pointer, so a stop request either reaches
 * the attached server or makes a later attach fail.
 */
#include "phone_pilot/mod/server_thread.h"

#include "core/log.h"
#include "phone_pilot/mod/log_target.h"
#include "phone_pilot/server/router.h"

namespace phone_pilot {

void PilotShutdown::request_stop() {
    std::lock_guard lock(mutex_);
    // Stays set: a stop that comes before attach is remembered, and the loop is then never
    // entered.
    stop_requested_ = true;
    if (server_)
        server_->request_stop();
}

bool PilotShutdown::attach(http::Server* server) {
    std::lock_guard lock(mutex_);
    if (stop_requested_)
        return false;
    server_ = server;
    return true;
}

void PilotShutdown::detach() {
    std::lock_guard lock(mutex_);
    server_ = nullptr;
}

void run_phone_pilot_runtime(UniqueFd listener, http::TlsIdentity tls, std::shared_ptr<PilotShutdown> shutdown,
                             http::Handler router, PilotServerSettings settings) {
    http::ServerOptions options;
    options.listener = std::move(listener);
    options.tls = std::move(tls);
    options.handshake_timeout = settings.handshake_timeout;
    options.max_body_bytes = kMaxPilotBodyBytes;
    options.body_too_large_text = std::string(kBodyTooLargeText);
    options.max_connections = settings.max_connections;
    options.max_streams = settings.max_streams;
    options.max_handler_threads = settings.max_handler_threads;
    options.io_timeout = settings.io_timeout;
    auto server = http::Server::open(std::move(options), std::move(router));
    if (!server) {
        LOG_ERROR(kLogTarget, "phone-pilot 服务器构造失败：{}", server.error());
        return;
    }
    // This thread drives the server's loop: every connection of the pilot lives on it.
    if (shutdown->attach(server->get())) {
        if (auto served = (*server)->run(); !served)
            LOG_ERROR(kLogTarget, "phone-pilot 服务器错误：{}", served.error());
    }
    // Comes before the server is destroyed, since request_stop uses a raw pointer to it. After a
    // refused attach the pointer is already null.
    shutdown->detach();
    (*server)->stop();
}

}  // namespace phone_pilot
