// Finding, making and keeping the device key: the credential store first, then device_key.bin,
// else a fresh seed. The seed is a secret: it is never logged, and buffers holding it are wiped.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/atomic_file.h"
#include "core/hex.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/private_dir.h"
#include "core/random.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "relay/device.h"
#include "relay/log_target.h"

namespace relay {
namespace {

// Must equal the length that Ed25519SigningKey::from_seed accepts, or a freshly made seed would be
// refused.
constexpr size_t kSeedSize = 32;

// Wipes a buffer holding key material when it goes out of scope.
template <typename Buffer>
struct WipeOnExit {
    // Held by reference, so the guard must be declared after its buffer: locals are destroyed in
    // reverse order, and the wipe then runs while the buffer still exists. Only the size at that
    // moment is wiped.
    Buffer& buffer;
    ~WipeOnExit() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
};

std::string quoted(const std::filesystem::path& path) {
    return text::debug_quote(path.string());
}

// Step 1: the credential store. Every failure falls through to the file.
std::optional<Ed25519SigningKey> key_from_credential_store(const DeviceSettings& settings) {
    try {
        auto entry = settings.open_credential(keyring_service_name(), kKeyringEntry);
        if (!entry)
            return std::nullopt;
        auto stored = (*entry)->get_password();
        if (!stored) {
            LOG_WARN(kDeviceLogTarget, "OS keyring read error: {}", stored.error());
            return std::nullopt;
        }
        // The outer result tells whether the read worked, the inner optional whether an entry
        // exists. A missing entry is normal on a first start, so it is logged as information, not
        // as a warning.
        if (!*stored) {
            LOG_INFO(kDeviceLogTarget, "OS keyring: no existing keypair found");
            return std::nullopt;
        }
        WipeOnExit<std::string> wipe_text{**stored};
        auto seed = hex_decode(**stored);
        // Text that is not hex, like a decoded seed of the wrong length below, counts as no key.
        // The entry is overwritten once the file or a new seed supplies one.
        if (!seed)
            return std::nullopt;
        WipeOnExit<std::vector<std::uint8_t>> wipe_seed{*seed};
        auto key = device_key_from_bytes(*seed);
        if (!key)
            return std::nullopt;
        LOG_INFO(kDeviceLogTarget, "Ed25519 keypair loaded from OS keyring");
        return std::move(*key);
    } catch (const std::exception& e) {
        LOG_WARN(kDeviceLogTarget, "OS keyring panicked: {} - falling back to file", e.what());
    } catch (...) {
        LOG_WARN(kDeviceLogTarget, "OS keyring panicked: {} - falling back to file", "unknown");
    }
    return std::nullopt;
}

// Up to 33 bytes of the file: enough to tell a 32-byte seed from anything else.
Result<std::vector<std::uint8_t>> read_key_file(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO planted at the path cannot stall start-up.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return std::unexpected(os_error_text(errno));
    int fd = file.get();
    struct stat info {};
    // Asks about the open descriptor, not the path, so the type checked is that of the very file
    // read below.
    if (::fstat(fd, &info) != 0)
        return std::unexpected(os_error_text(errno));
    // Opening a directory read-only succeeds, so it has to be caught here.
    if (S_ISDIR(info.st_mode))
        return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(std::string("not a regular file"));
    // One byte more than a seed. A longer file fills all 33 bytes and is then refused for its
    // length, where a 32-byte buffer would accept its first 32 bytes as a key.
    std::vector<std::uint8_t> bytes(kSeedSize + 1);
    size_t filled = 0;
    // A read may return fewer bytes than asked, so this repeats until the buffer is full or the
    // file ends.
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Earlier rounds may already have put part of the seed in the buffer.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// Step 2: device_key.bin. A file of the wrong length is passed over silently and later replaced.
std::optional<Ed25519SigningKey> key_from_file(const DeviceSettings& settings) {
    if (settings.app_data_dir.empty())
        return std::nullopt;
    auto path = settings.app_data_dir / kDeviceKeyFile;
    auto content = read_key_file(path);
    if (!content) {
        LOG_INFO(kDeviceLogTarget, "No device_key.bin at {}: {}", quoted(path), content.error());
        return std::nullopt;
    }
    WipeOnExit<std::vector<std::uint8_t>> wipe{*content};
    auto key = device_key_from_bytes(*content);
    if (!key)
        return std::nullopt;
    LOG_INFO(kDeviceLogTarget, "Ed25519 keypair loaded from {}", quoted(path));
    LOG_INFO(kDeviceLogTarget, "Restoring keypair from file to OS keyring");
    // Rewrites the file as well as the credential store. Failures in there are only logged, so the
    // loaded key is returned in any case.
    store_device_key(settings, *content);
    return std::move(*key);
}

// The seed goes in as 64 hex characters, the form key_from_credential_store decodes. Exceptions
// from the store pass through to store_device_key, which catches them.
void store_in_credential_store(const DeviceSettings& settings, ByteView seed) {
    auto entry = settings.open_credential(keyring_service_name(), kKeyringEntry);
    if (!entry) {
        LOG_WARN(kDeviceLogTarget, "OS keyring entry creation error: {}", entry.error());
        return;
    }
    std::string text = hex_encode(seed);
    WipeOnExit<std::string> wipe{text};
    if (auto written = (*entry)->set_password(text); written) {
        LOG_INFO(kDeviceLogTarget, "Ed25519 keypair stored to OS keyring");
    } else {
        LOG_WARN(kDeviceLogTarget, "OS keyring write error: {}", written.error());
    }
}

}  // namespace

Result<Ed25519SigningKey> device_key_from_bytes(ByteView bytes) {
    return Ed25519SigningKey::from_seed(bytes);
}

void store_device_key(const DeviceSettings& settings, ByteView seed) {
    try {
        store_in_credential_store(settings, seed);
    } catch (const std::exception& e) {
        // A misbehaving store must not cost the file copy, the only one that lasts.
        LOG_WARN(kDeviceLogTarget, "OS keyring write error: {}", e.what());
    } catch (...) {
        LOG_WARN(kDeviceLogTarget, "OS keyring write error: {}", "unknown");
    }

    // By now the credential store has had its turn, so returning here gives up only the file copy.
    if (settings.app_data_dir.empty()) {
        LOG_WARN(kDeviceLogTarget, "app_data_dir unavailable: {}", "no application data folder is known");
        return;
    }
    // The folder may not exist yet on a first start, and the write below needs it.
    if (auto created = create_private_dir(settings.app_data_dir); !created) {
        LOG_WARN(kDeviceLogTarget, "create app_data_dir error: {}", created.error());
        return;
    }
    auto path = settings.app_data_dir / kDeviceKeyFile;
    // The file holds the raw 32 bytes, not hex, which is what read_key_file and the length check
    // expect. Mode 0600 limits it to the owner.
    if (auto written = write_file_atomically(path, seed, 0600); written) {
        LOG_INFO(kDeviceLogTarget, "Ed25519 keypair cached to {}", quoted(path));
    } else {
        LOG_WARN(kDeviceLogTarget, "device_key.bin write error at {}: {}", quoted(path), written.error());
    }
}

// The order decides which key wins: when the store and the file hold different seeds, the store's
// is used and the file is not read.
Result<Ed25519SigningKey> load_or_create_device_key(const DeviceSettings& settings) {
    if (auto key = key_from_credential_store(settings))
        return std::move(*key);
    if (auto key = key_from_file(settings))
        return std::move(*key);

    LOG_INFO(kDeviceLogTarget, "Generating new Ed25519 keypair (keyring and file cache both empty)");
    // The device id is derived from the public key, so a new seed also gives this installation a
    // new id.
    Bytes seed = core::random_bytes(kSeedSize);
    WipeOnExit<Bytes> wipe{seed};
    auto key = TRY(device_key_from_bytes(seed));
    // Nothing is stored unless the seed gave a key. If neither copy can be written, the key is
    // still returned but lasts only for this run.
    store_device_key(settings, seed);
    return key;
}

}  // namespace relay
