// Relay contexts: what one command call loads at its start to talk to the relay. A context holds copies
// (base address, transport key, session, device identity), a fresh request identifier and an HTTP client
// of its own, so a login, logout or new handshake during the call does not change it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/http_client.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/crypto.h"
#include "relay/device.h"
#include "relay/session.h"

namespace relay {

struct RelayClientSettings {
    // Unless a total is set, only establishing a connection is limited; a request and its reply may take as
    // long as they take.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    // When set, every request made through the context ends once this much time has passed since the
    // context was made, so a caller can bound a whole road of several requests.
    std::optional<std::chrono::milliseconds> total_timeout;
    // The challenge cache's monotonic time and the wall-clock time of request timestamps.
    const core::Clock* clock = &core::system_clock();
};

struct RelayClientContext {
    std::string server_url;  // without a trailing "/"; request paths are appended to it
    Bytes transport_key;     // empty when none was stored
    std::string request_id;  // a version-4 UUID made with the context
    http::Client http_client;
    const core::Clock* clock = &core::system_clock();
    // From RelayClientSettings::total_timeout.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // Sends with the context's client, limited to the time left before the deadline.
    http::HttpResult<http::Response> send(http::Request request) const;
};

// What a signed call needs.
struct RelayContext {
    RelayClientContext client;
    RelaySession session;
    DeviceIdentity device;
};

// What the unauthenticated challenge channel needs: no session.
struct RelayDeviceContext {
    RelayClientContext client;
    DeviceIdentity device;
};

RelayClientContext new_relay_client_context(std::string server_url, Bytes transport_key,
                                            const RelayClientSettings& settings = {});

// Errors, checked in this order: "relay config not initialized", "not logged in", "aes key not negotiated",
// "device identity not initialized".
Result<RelayContext> load_relay_context(const fw::AppHandle& app, const RelayClientSettings& settings = {});
// Needs only the relay configuration; the transport key is empty when none is stored.
Result<RelayClientContext> load_relay_client_context(const fw::AppHandle& app,
                                                     const RelayClientSettings& settings = {});
// Needs the relay configuration and the device identity, no login.
Result<RelayDeviceContext> load_relay_device_context(const fw::AppHandle& app,
                                                     const RelayClientSettings& settings = {});

}  // namespace relay
