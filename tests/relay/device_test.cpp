/*
 * Runs device identity creation in a temporary home and judges it by log lines, files and ids. The
 * signing key is looked for in a credential store, then in device_key.bin, and is generated when
 * neither gives one; the device id is then hashed from a machine fingerprint and the public key.
 * Tests set up a StartFixture, start a LogCapture before the call they examine, and read the
 * captured messages afterwards. The last test fills process-wide cells that nothing here resets,
 * so it needs a process in which they have not been filled before.
 */
#include "relay/device.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "core/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace relay;
using test_support::LogCapture;
using test_support::TempDir;

namespace {

// Compared for equality with the target of each event, so it must match the text the device code
// logs under, not a C++ namespace.
constexpr std::string_view kDeviceTarget = "app_lib::relay::device";
// It has 32 characters, enough to be accepted as a machine id; the 16-character text in the
// unknown-fingerprint test is not.
const std::string kMachineId = "4c4c4544003957108052b4c04f384d32";

// Keeps the order of the events and drops those of other targets, so a test can compare the whole
// sequence without noise from elsewhere.
std::vector<std::string> device_lines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& event : capture.events()) {
        if (event.target == kDeviceTarget)
            lines.push_back(event.message);
    }
    return lines;
}

// Repeats the quoted form in which the log prints paths. It escapes nothing, so it suits paths
// without quotes or backslashes.
std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// A failed stat is reported as a non-fatal failure, because ASSERT can't be used in a function
// that returns a value. The zeroed struct then makes the result 0, which matches no mode expected
// here.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A start of the program in a temporary home: its data folder and its machine-id file.
struct StartFixture {
    TempDir temp;
    DeviceSettings settings;
    std::filesystem::path key_file;

    // The data folder is only named here and not created, so tests can check that the start itself
    // makes it, and with which mode. The machine-id file ends with a newline that must not end up
    // in the fingerprint.
    StartFixture() {
        test_support::write_file(temp / "machine-id", kMachineId + "\n");
        settings.app_data_dir = temp / "share" / "com.tarnis.copilot";
        settings.machine_id.files = {temp / "machine-id"};
        key_file = settings.app_data_dir / "device_key.bin";
    }
};

// Works out the expected id independently of the code under test: SHA-256 over the fingerprint
// text followed directly by the raw key bytes, with no separator. The first 16 bytes of the digest
// become 32 hex digits.
std::string sha256_device_id(std::string_view fingerprint, const Key32& public_key) {
    std::string input(fingerprint);
    input.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr);
    return hex_encode(std::span<const std::uint8_t>(digest, 16));
}

}  // namespace

TEST(DeviceIdentity, FirstAndSecondStartShareTheKeyAndTheId) {
    StartFixture start;
    LogCapture first_log;
    auto first = make_device_identity(start.settings);
    ASSERT_TRUE(first);
    // The whole list is compared, so an extra, missing or reordered line fails too. The key is
    // random, which is why the expected id is taken from the result.
    EXPECT_EQ(device_lines(first_log),
              (std::vector<std::string>{
                  "OS keyring: no existing keypair found",
                  "No device_key.bin at " + quoted(start.key_file) + ": No such file or directory (os error 2)",
                  "Generating new Ed25519 keypair (keyring and file cache both empty)",
                  "Ed25519 keypair stored to OS keyring",
                  "Ed25519 keypair cached to " + quoted(start.key_file),
                  "Device identity initialized: device_id=" + first->device_id + " fingerprint_src=MachineGuid",
              }));
    const std::string seed = test_support::read_file(start.key_file);
    // The file holds the raw seed with no header or encoding. The size must be certain here
    // because the secrecy check below builds a 32-byte span over this string.
    ASSERT_EQ(seed.size(), 32u);
    // Only the owner may read the key file or enter its folder.
    EXPECT_EQ(mode_of(start.key_file), 0600u);
    EXPECT_EQ(mode_of(start.settings.app_data_dir), 0700u);
    EXPECT_EQ(first->fingerprint, kMachineId);
    EXPECT_EQ(first->device_id, sha256_device_id(kMachineId, first->public_key));
    EXPECT_EQ(first->public_key, first->signing_key.public_key());

    LogCapture second_log;
    auto second = make_device_identity(start.settings);
    ASSERT_TRUE(second);
    // The store is empty again although the first start logged a successful write to it, so the
    // file alone carries the key over. Loading from the file also writes the key back to both
    // places, which explains the stored and cached lines.
    EXPECT_EQ(device_lines(second_log),
              (std::vector<std::string>{
                  "OS keyring: no existing keypair found",
                  "Ed25519 keypair loaded from " + quoted(start.key_file),
                  "Restoring keypair from file to OS keyring",
                  "Ed25519 keypair stored to OS keyring",
                  "Ed25519 keypair cached to " + quoted(start.key_file),
                  "Device identity initialized: device_id=" + first->device_id + " fingerprint_src=MachineGuid",
              }));
    EXPECT_EQ(second->device_id, first->device_id);
    EXPECT_EQ(test_support::read_file(start.key_file), seed);
    // Only the key file: no temporary left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(start.settings.app_data_dir), {}), 1);

    // The seed is a secret: neither its bytes nor its hex text may reach a log line.
    const std::string seed_hex = hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), 32));
    // Searches the events of all targets and not just the device lines, so a leak through another
    // component's log would be caught as well.
    for (const auto* log : {&first_log, &second_log}) {
        for (const auto& event : log->events()) {
            EXPECT_EQ(event.message.find(seed_hex), std::string::npos);
            EXPECT_EQ(event.message.find(seed), std::string::npos);
        }
    }
}

TEST(DeviceIdentity, KeyFileOfTheWrongLengthIsSilentlyReplaced) {
    // One byte less and one byte more than the 32 a seed needs.
    for (size_t length : {31, 33}) {
        SCOPED_TRACE(length);
        StartFixture start;
        const std::string old(length, 'k');
        test_support::write_file(start.key_file, old);
        LogCapture log;
        auto identity = make_device_identity(start.settings);
        ASSERT_TRUE(identity);
        auto lines = device_lines(log);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "OS keyring: no existing keypair found");
        // This line comes directly after the store lookup: a file of the wrong length yields
        // neither a load line nor the line for an absent file. A warning added there would shift
        // the index.
        EXPECT_EQ(lines[1], "Generating new Ed25519 keypair (keyring and file cache both empty)");
        auto now = test_support::read_file(start.key_file);
        EXPECT_EQ(now.size(), 32u);
        // For the 33-byte file this rules out a key made by cutting off the last byte. For the
        // 31-byte one the lengths already differ.
        EXPECT_NE(now, old.substr(0, 32));
    }
}

// Failing to save the key must not fail the start. The identity still works, but the next start
// can't find the key and makes another.
TEST(DeviceIdentity, DataFolderThatCannotBeCreatedGivesAKeyForThisRunOnly) {
    StartFixture start;
    // A file where the data folder must go.
    test_support::write_file(start.settings.app_data_dir, "in the way");
    LogCapture log;
    auto first = make_device_identity(start.settings);
    ASSERT_TRUE(first);
    auto lines = device_lines(log);
    // Searched for and not indexed, since only the presence of this line matters. Error 17 is what
    // creating a folder gives when the name is taken.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "create app_data_dir error: File exists (os error 17)"),
              lines.end());
    EXPECT_EQ(lines.back(),
              "Device identity initialized: device_id=" + first->device_id + " fingerprint_src=MachineGuid");
    // The file in the way must be left as it was, not deleted to make room for the folder.
    EXPECT_EQ(test_support::read_file(start.settings.app_data_dir), "in the way");

    auto second = make_device_identity(start.settings);
    ASSERT_TRUE(second);
    // A new key gives a new id even though the machine fingerprint is the same.
    EXPECT_NE(second->device_id, first->device_id);
}

TEST(DeviceIdentity, NoMachineIdMeansTheUnknownFingerprint) {
    StartFixture start;
    test_support::write_file(start.temp / "short-id", "0123456789abcdef\n");
    // One path doesn't exist and the other holds only 16 characters, so neither yields an id. The
    // word "unknown" then takes the place of the fingerprint in the hash, and the public key still
    // sets one device apart from another.
    start.settings.machine_id.files = {start.temp / "absent", start.temp / "short-id"};
    LogCapture log;
    auto identity = make_device_identity(start.settings);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->fingerprint, "unknown");
    EXPECT_EQ(identity->device_id, sha256_device_id("unknown", identity->public_key));
    EXPECT_EQ(device_lines(log).back(),
              "Device identity initialized: device_id=" + identity->device_id + " fingerprint_src=unknown");
}

TEST(DeviceIdentity, CredentialStoreOutcomes) {
    // The configured store is always empty; these stores stand for one that is not.
    struct FakeEntry : platform::CredentialEntry {
        // The reply can take three forms: a password, an empty optional for no entry, or an error
        // text.
        Result<std::optional<std::string>> reply;
        explicit FakeEntry(Result<std::optional<std::string>> r) : reply(std::move(r)) {}
        Result<std::optional<std::string>> get_password() override { return reply; }
        // Reports success and discards the text, so the outcome of a row depends on its read reply
        // alone.
        Status set_password(std::string_view) override { return {}; }
    };
    // The reply is captured by copy because the opener outlives this call. Each opening gets a
    // fresh entry with the same reply, whatever names are asked for.
    auto store_with = [](Result<std::optional<std::string>> reply) -> platform::CredentialOpener {
        return [reply](std::string_view, std::string_view) -> Result<std::unique_ptr<platform::CredentialEntry>> {
            return std::make_unique<FakeEntry>(reply);
        };
    };
    // A published Ed25519 test seed whose public key is known, so the check below proves that the
    // stored hex text was decoded and used as the seed.
    const std::string seed_hex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    struct Case {
        const char* name;
        platform::CredentialOpener opener;
        // Only the start of the first line, because some messages go on with a path. For "abcd",
        // which is valid hex but just 2 bytes, the first line is already about the file: the
        // unusable entry gets no line of its own.
        std::string first_line;
        bool from_store;
    };
    const Case cases[] = {
        {"key in the store", store_with(std::optional(seed_hex)), "Ed25519 keypair loaded from OS keyring", true},
        {"read error", store_with(std::unexpected(std::string("locked"))), "OS keyring read error: locked", false},
        {"store text that is not a key", store_with(std::optional<std::string>("abcd")), "No device_key.bin at ",
         false},
        {"store throws",
         [](std::string_view, std::string_view) -> Result<std::unique_ptr<platform::CredentialEntry>> {
             // An exception from the store must be caught and logged with its message, and the
             // search must go on with the file.
             throw std::runtime_error("boom");
         },
         "OS keyring panicked: boom - falling back to file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture start;
        start.settings.open_credential = c.opener;
        LogCapture log;
        // Calls the key step alone, so no identity line follows, and a key found in the store
        // leaves exactly one line.
        auto key = load_or_create_device_key(start.settings);
        ASSERT_TRUE(key);
        auto lines = device_lines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].starts_with(c.first_line)) << lines[0];
        if (c.from_store) {
            EXPECT_EQ(hex_encode(key->public_key()),
                      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(start.key_file));  // nothing is written
        } else {
            // With no usable store entry and no file in the fresh home, a key is generated and
            // saved.
            EXPECT_EQ(test_support::read_file(start.key_file).size(), 32u);
        }
    }
}

// The key bytes here run from 0 to 31 * 7 = 217, all different and within a byte, so dropped or
// reordered key bytes would change the id.
TEST(DeviceIdentity, DeviceIdIsTheHexOfTheDigestsFirstHalf) {
    Key32 public_key{};
    for (size_t i = 0; i < public_key.size(); ++i)
        public_key[i] = static_cast<std::uint8_t>(i * 7);
    auto id = derive_device_id("unknown", public_key);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id, sha256_device_id("unknown", public_key));
    EXPECT_EQ(device_key_from_bytes(Bytes(31, 0)).error(), "invalid key length");
}

// The process-wide cells: both are filled once, whatever comes later.
TEST(DeviceIdentity, ProcessCellsAreFilledOnce) {
    set_keyring_service_name("");
    // Reading the default name does not fix it: the first name set below still takes effect, and
    // the one after it is ignored.
    EXPECT_EQ(keyring_service_name(), "com.tarnis.copilot");
    set_keyring_service_name("com.tarnis.first");
    set_keyring_service_name("com.tarnis.second");
    EXPECT_EQ(keyring_service_name(), "com.tarnis.first");

    StartFixture start;
    // Holds only if nothing earlier in the process has called init_device_identity. The tests
    // above use make_device_identity, which must leave this cell alone.
    ASSERT_EQ(device_identity(), nullptr);
    init_device_identity(start.settings);
    const DeviceIdentity* identity = device_identity();
    ASSERT_NE(identity, nullptr);

    // Started after the first initialization, so what it catches could only come from the second.
    // That one gets a home of its own, where a stray key file would show.
    LogCapture log;
    StartFixture other;
    init_device_identity(other.settings);
    // Compares pointers, so the identity must be the same object and not an equal copy. Callers
    // may have kept the address.
    EXPECT_EQ(device_identity(), identity);
    EXPECT_TRUE(log.events().empty());
    EXPECT_FALSE(std::filesystem::exists(other.key_file));
}
