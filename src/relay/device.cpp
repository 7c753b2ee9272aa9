#include "relay/device.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/hex.h"
#include "core/log.h"
#include "core/random.h"
#include "core/sha256.h"
#include "relay/log_target.h"

namespace relay {
namespace {

// Both cells are filled once during start-up and read from any thread afterwards.
std::mutex g_service_mutex;
std::string g_service_name;

std::mutex g_identity_mutex;
std::optional<DeviceIdentity> g_identity;
std::atomic<bool> g_identity_filled{false};

bool fill_identity_slot(DeviceIdentity identity) {
    std::lock_guard lock(g_identity_mutex);
    if (g_identity_filled.load(std::memory_order_relaxed))
        return false;
    g_identity.emplace(std::move(identity));
    g_identity_filled.store(true, std::memory_order_release);
    return true;
}

}  // namespace

DeviceSettings device_settings_for(const fw::AppHandle& app) {
    DeviceSettings settings;
    settings.app_data_dir = app.paths().app_data;
    return settings;
}

void set_keyring_service_name(std::string_view name) {
    if (name.empty())
        return;
    std::lock_guard lock(g_service_mutex);
    if (g_service_name.empty())
        g_service_name = name;
}

std::string keyring_service_name() {
    std::lock_guard lock(g_service_mutex);
    return g_service_name.empty() ? std::string(kDefaultKeyringService) : g_service_name;
}

const DeviceIdentity* device_identity() {
    return g_identity_filled.load(std::memory_order_acquire) ? &*g_identity : nullptr;
}

std::string derive_device_id(std::string_view fingerprint, ByteView public_key) {
    Bytes input(fingerprint.begin(), fingerprint.end());
    input.insert(input.end(), public_key.begin(), public_key.end());
    auto digest = sha256(input);
    return hex_encode(std::span(digest).first(16));
}

std::optional<DeviceIdentity> make_device_identity(const DeviceSettings& settings) {
    auto key = load_or_create_device_key(settings);
    if (!key) {
        LOG_ERROR(kDeviceLogTarget, "Failed to initialize device identity: {}", key.error());
        return std::nullopt;
    }
    // The fingerprint only has to be stable; when the machine has none, every device of the kind
    // shares "unknown" and the key alone tells them apart.
    std::string fingerprint =
        platform::read_machine_guid(settings.machine_id).value_or(std::string(kUnknownFingerprint));
    DeviceIdentity identity{
        .device_id = derive_device_id(fingerprint, key->public_key()),
        .fingerprint = fingerprint,
        .signing_key = *key,
        .public_key = key->public_key(),
    };
    LOG_INFO(kDeviceLogTarget, "Device identity initialized: device_id={} fingerprint_src={}", identity.device_id,
             fingerprint == kUnknownFingerprint ? "unknown" : "MachineGuid");
    return identity;
}

void init_device_identity(const DeviceSettings& settings) {
    if (device_identity())
        return;
    try {
        if (auto identity = make_device_identity(settings))
            fill_identity_slot(std::move(*identity));
    } catch (const core::RandomSourceFailure& e) {
        // Without randomness there can be no device key, no login and no request: stop here
        // rather than run a program that can never reach the relay.
        LOG_ERROR(kDeviceLogTarget, "device key: {}", e.what());
        std::fprintf(stderr, "fatal: the random source failed while making the device key: %s\n", e.what());
        std::fflush(nullptr);
        std::_Exit(fw::kStartFailedExitCode);
    }
}

void init_device_identity(const fw::AppHandle& app) {
    init_device_identity(device_settings_for(app));
}

}  // namespace relay
