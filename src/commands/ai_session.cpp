#include "commands/ai_session.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>

#include "relay/channel_signed.h"
#include "relay/config.h"
#include "relay/device.h"
#include "relay/session_login.h"

namespace commands::ai {
namespace {

// Held from the start of a handshake until its session is stored: two logins running side by side could
// otherwise leave one login's session stored beside the other's transport key.
std::mutex& login_serialiser() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Result<relay::SessionInfo> login(const fw::AppHandle& app, const std::string& username, const std::string& password) {
    auto config = app.try_state<relay::RelayConfig>();
    if (!config)
        return std::unexpected(std::string("relay config not initialized"));
    const relay::DeviceIdentity* identity = relay::device_identity();
    if (!identity)
        return std::unexpected(std::string("device not initialized"));

    std::lock_guard serial(login_serialiser());
    auto handshake =
        app.runtime().spawn_blocking([base_url = config->server_url, username, password, device = *identity] {
            return relay::relay_login(base_url, username, password, device);
        });
    Result<relay::RelaySession> session;
    try {
        session = handshake.get();
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("login task panicked: {}", e.what()));
    } catch (...) {
        return std::unexpected(std::string("login task panicked: unknown failure"));
    }
    if (!session)
        return std::unexpected(session.error());
    auto info = relay::session_info_of(*session);
    relay::set_relay_session(std::move(*session));
    return info;
}

void logout(const fw::AppHandle& app) {
    auto ending = relay::current_relay_session();
    if (!ending)
        return;
    if (auto context = relay::load_relay_context(app)) {
        ending = context->session;
        (void)relay::post_signed_relay_json(*context, "/api/relay/auth/logout", json::Value::object(), "logout");
    }
    // Whatever the relay said, the session that was ended is forgotten; a login that completed while the
    // relay was being told is not.
    relay::clear_relay_session_if(*ending);
}

std::optional<relay::SessionInfo> get_session_info() {
    auto session = relay::current_relay_session();
    if (!session)
        return std::nullopt;
    return relay::session_info_of(*session);
}

}  // namespace commands::ai
