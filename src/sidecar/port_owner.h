// Who answers on a loopback port. A health answer alone proves nothing: any program can bind the port and
// reply 200, and the sidecar windows hold command grants. So an answer counts as our sidecar's only when
// the process listening on the port, or one of its ancestors, runs the sidecar program itself.
#pragma once

#include <cstdint>
#include <filesystem>

namespace sidecar {

// True when a process listening on TCP `port` (on the loopback or any address), or an ancestor of it,
// runs `program` (the same file: device and inode). False when that cannot be established.
bool port_served_by(std::uint16_t port, const std::filesystem::path& program);

}  // namespace sidecar
