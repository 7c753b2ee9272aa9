// The machine's stable identifier, used as the device fingerprint: the systemd/D-Bus machine id on
// Linux. The parser of the Windows registry query stays, so both platforms read the same way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform {

struct MachineIdSettings {
    // Tried in order; the first that holds an identifier wins.
    std::vector<std::filesystem::path> files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
};

// An identifier is at least this long; shorter values are placeholders, not identities.
inline constexpr size_t kMinMachineIdLength = 32;

// Fails with "MachineGuid not found" when no file holds an identifier.
Result<std::string> read_machine_guid(const MachineIdSettings& settings = {});

// The value of the first line of `reg query ... /v MachineGuid` output whose text after "REG_SZ",
// trimmed, is at least 32 bytes long; else "MachineGuid not found".
Result<std::string> parse_reg_machine_guid(std::string_view reg_stdout);

}  // namespace platform
