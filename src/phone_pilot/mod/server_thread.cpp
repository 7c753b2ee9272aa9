#include "phone_pilot/mod/server_thread.h"

#include "core/log.h"
#include "phone_pilot/mod/log_target.h"
#include "phone_pilot/server/router.h"

namespace phone_pilot {

void PilotShutdown::request_stop() {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    if (server_)
        server_->request_stop();
    signalled_.notify_all();
}

bool PilotShutdown::attach(http::Server* server) {
    std::lock_guard lock(mutex_);
    if (stop_requested_)
        return false;
    server_ = server;
    return true;
}

void PilotShutdown::wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [&] { return stop_requested_; });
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
    auto server = http::Server::start(std::move(options), std::move(router));
    if (!server) {
        LOG_ERROR(kLogTarget, "phone-pilot 服务器构造失败：{}", server.error());
        return;
    }
    if (shutdown->attach(server->get())) {
        shutdown->wait();
        shutdown->detach();
    }
    (*server)->stop();
}

}  // namespace phone_pilot
