/*
 * Builds the contexts that relay calls work with and sends requests within their time budget. The
 * three loaders gather process-wide state, stop at the first required piece that is missing, and
 * share new_relay_client_context, which adds the request identifier, the HTTP client and the
 * optional deadline. Each send through a context then works out anew what is left of that
 * deadline.
 */
#include "relay/client_context.h"

#include <algorithm>

#include "core/random.h"
#include "core/uuid.h"
#include "relay/config.h"

namespace relay {
namespace {

Result<std::string> configured_server_url(const fw::AppHandle& app) {
    auto config = app.try_state<RelayConfig>();
    if (!config)
        return std::unexpected(std::string("relay config not initialized"));
    return config->server_url;
}

// A missing key becomes an empty buffer, which the unauthenticated channel takes as the sign to
// agree a one-off key. load_relay_context does not use this helper, because for a signed call a
// missing key is an error.
Bytes stored_transport_key() {
    auto key = current_transport_key();
    return key ? Bytes(key->begin(), key->end()) : Bytes{};
}

Result<DeviceIdentity> device_identity_copy() {
    const DeviceIdentity* identity = device_identity();
    if (!identity)
        return std::unexpected(std::string("device identity not initialized"));
    return *identity;
}

}  // namespace

RelayClientContext new_relay_client_context(std::string server_url, Bytes transport_key,
                                            const RelayClientSettings& settings) {
    http::ClientSettings client;
    client.timeouts.connect = settings.connect_timeout;
    // The count must stay at 16: the fixed-size span below takes 16 bytes from this buffer without
    // checking its length.
    auto random = core::random_bytes(16);
    RelayClientContext context{std::move(server_url), std::move(transport_key),
                               format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16)),
                               http::Client(client), settings.clock};
    // Measured on the real steady clock, not on settings.clock, and send must read the same clock
    // for the difference to mean anything. A substituted clock therefore moves request timestamps
    // and the challenge cache, but not this budget.
    if (settings.total_timeout)
        context.deadline = std::chrono::steady_clock::now() + *settings.total_timeout;
    return context;
}

http::HttpResult<http::Response> RelayClientContext::send(http::Request request) const {
    if (deadline) {
        // At least a millisecond, so a spent budget ends the request as a timeout rather than lifting it.
        auto left = std::chrono::duration_cast<http::Millis>(*deadline - std::chrono::steady_clock::now());
        // Replaces any total timeout the request already had. With a budget of 30 s, a request
        // made after 12 s gets 18 s; one made after 31 s has -1 s left and gets 1 ms.
        request.timeouts.total = std::max(left, http::Millis(1));
    }
    return http_client.send(request);
}

Result<RelayContext> load_relay_context(const fw::AppHandle& app, const RelayClientSettings& settings) {
    auto server_url = TRY(configured_server_url(app));
    auto session = current_relay_session();
    if (!session)
        return std::unexpected(std::string("not logged in"));
    auto key = current_transport_key();
    if (!key)
        return std::unexpected(std::string("aes key not negotiated"));
    auto client = new_relay_client_context(std::move(server_url), Bytes(key->begin(), key->end()), settings);
    auto device = TRY(device_identity_copy());
    return RelayContext{std::move(client), std::move(*session), std::move(device)};
}

Result<RelayClientContext> load_relay_client_context(const fw::AppHandle& app, const RelayClientSettings& settings) {
    auto server_url = TRY(configured_server_url(app));
    return new_relay_client_context(std::move(server_url), stored_transport_key(), settings);
}

// Unlike load_relay_context, this does not look for a session, and a missing transport key is
// passed on as an empty one, so only the configuration or the device identity can make it fail.
Result<RelayDeviceContext> load_relay_device_context(const fw::AppHandle& app, const RelayClientSettings& settings) {
    auto server_url = TRY(configured_server_url(app));
    auto client = new_relay_client_context(std::move(server_url), stored_transport_key(), settings);
    auto device = TRY(device_identity_copy());
    return RelayDeviceContext{std::move(client), std::move(device)};
}

}  // namespace relay
