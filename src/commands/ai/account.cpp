/*
 * Turns four account actions into relay requests that need no login. Each command only picks a
 * path and builds a JSON body from its arguments. The shared helper then loads the device context
 * and sends the body, so a failed load ends the command before any request is made.
 */
#include "commands/ai/account.h"

#include "relay/channel_noauth.h"
#include "relay/client_context.h"

namespace commands::ai {
namespace {

// The device context's and the channel's texts pass through unchanged; the session plays no part.
Result<json::Value> send_account_request(const fw::AppHandle& app, std::string_view path, const json::Value& body) {
    auto context = TRY(relay::load_relay_device_context(app));
    return relay::send_noauth_relay_request(context, path, body);
}

}  // namespace

// The four texts go into the body as given, empty ones included; nothing is checked on this side
// before sending.
Result<json::Value> register_account(const fw::AppHandle& app, const std::string& username, const std::string& password,
                                     const std::string& email, const std::string& code) {
    return send_account_request(app, "/api/relay/auth/register",
                                {{"username", username}, {"password", password}, {"email", email}, {"code", code}});
}

Result<json::Value> send_verification(const fw::AppHandle& app, const std::string& email) {
    return send_account_request(app, "/api/relay/auth/send-verification", {{"email", email}});
}

Result<json::Value> reset_password(const fw::AppHandle& app, const std::string& email) {
    return send_account_request(app, "/api/relay/auth/reset-password", {{"email", email}});
}

Result<json::Value> bind_email(const fw::AppHandle& app, const std::string& email, const std::string& code) {
    return send_account_request(app, "/api/relay/auth/bind-email", {{"email", email}, {"code", code}});
}

}  // namespace commands::ai
