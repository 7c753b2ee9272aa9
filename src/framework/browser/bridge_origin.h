// The bridge's origin, kept beside the data it serves. A browser keeps a page's stored work (its local
// storage, its databases) by origin, the host name with the port: a bridge that came back under another
// name or port would show the pages without the work a user did in them before the restart. So the host
// name is made once for a data folder and kept in it, and so is the folder's port, taken again whenever it
// is free: a start that finds it taken serves elsewhere for that run alone. The key still changes at every
// start (bridge_key.h).
//
// The file names the folder it was written for: a copy of the folder elsewhere makes a name of its own, so
// two data folders never share what a browser keeps for one of them.
//
// The file is read only when it is a regular file of at most kMaxOriginFileBytes: anything else in its
// place (a FIFO, a link to a device, a large file) could hold the start for good or fill the memory, so it
// is passed over, said, and replaced by the next keep_origin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace fw::browser {

inline constexpr std::string_view kOriginFile = "browser-bridge.json";
// The file holds a folder name, a host name and a port: far less than this.
inline constexpr std::uint64_t kMaxOriginFileBytes = 4096;

struct KeptOrigin {
    std::string host_name;              // "tarnis-<random>.localhost"
    std::optional<std::uint16_t> port;  // the folder's port
};

// A host name no other server is reached by: 80 random bits below "localhost".
std::string fresh_host_name();

// The origin kept in `folder`; a fresh host name and no port when nothing usable is kept there (no file, an
// unreadable one, a name of another form, or a file written for another folder). `warn` is told, in one
// line, of a file that is there but passed over, unless it was written for another folder (a copied one).
KeptOrigin kept_origin(const std::filesystem::path& folder,
                       const std::function<void(const std::string&)>& warn = nullptr);

// Keeps `origin` in `folder` for the next bridge, readable by the user alone; the error is the system's text.
Status keep_origin(const std::filesystem::path& folder, const KeptOrigin& origin);

}  // namespace fw::browser
