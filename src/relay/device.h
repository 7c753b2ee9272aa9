// The device identity that binds every relay request to this installation: a device id derived
// from the machine fingerprint and the device's Ed25519 key, and that key for signing challenges.
// The key's seed persists only in `device_key.bin` in the application data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/app.h"
#include "platform/credential_store.h"
#include "platform/machine_id.h"
#include "relay/crypto.h"

namespace relay {

inline constexpr std::string_view kDefaultKeyringService = "com.tarnis.copilot";
inline constexpr std::string_view kKeyringEntry = "ed25519_key";
inline constexpr std::string_view kDeviceKeyFile = "device_key.bin";
inline constexpr std::string_view kUnknownFingerprint = "unknown";

struct DeviceIdentity {
    std::string device_id;    // 32 lower-case hex characters
    std::string fingerprint;  // the machine id, or "unknown"
    Ed25519SigningKey signing_key;
    Key32 public_key{};
};

struct DeviceSettings {
    // The application data folder that holds device_key.bin; empty when it cannot be resolved.
    std::filesystem::path app_data_dir;
    platform::CredentialOpener open_credential = platform::open_memory_credential;
    platform::MachineIdSettings machine_id;
};

// The settings of the running application: its data folder and the system's own sources.
DeviceSettings device_settings_for(const fw::AppHandle& app);

// Sets the credential store's service name once; empty texts and later calls change nothing.
void set_keyring_service_name(std::string_view name);
// The service name set, or "com.tarnis.copilot".
std::string keyring_service_name();

// Fills the process-wide identity slot unless it is filled already; logs how the key was found.
// Never reports failure: without a key the slot stays empty and an error is logged. Only a failing
// random source ends the process (there is nothing to run on without a device key).
void init_device_identity(const fw::AppHandle& app);
void init_device_identity(const DeviceSettings& settings);

// The process-wide identity, or null before a successful init_device_identity.
const DeviceIdentity* device_identity();

// One start's identity without touching the slot: key (loaded or made), fingerprint, device id,
// and the start-up log line. Nothing when the key cannot be had.
std::optional<DeviceIdentity> make_device_identity(const DeviceSettings& settings);

// The key from the credential store, else device_key.bin, else a new one; stored back either way.
Result<Ed25519SigningKey> load_or_create_device_key(const DeviceSettings& settings);
// Writes the seed to the credential store and to device_key.bin; failures are logged only.
void store_device_key(const DeviceSettings& settings, ByteView seed);
// The key pair of a 32-byte seed, else "invalid key length".
Result<Ed25519SigningKey> device_key_from_bytes(ByteView bytes);
// Lower-case hex of the first 16 bytes of SHA-256(fingerprint bytes || public key).
std::string derive_device_id(std::string_view fingerprint, ByteView public_key);

}  // namespace relay
