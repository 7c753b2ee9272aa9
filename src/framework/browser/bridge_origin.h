// The bridge's origin, kept beside the data it serves. A browser keeps a page's stored work (its local
// storage, its databases) by origin, the host name with the port: a bridge that came back under another
// name or port would show the pages without the work a user did in them before the restart. So the host
// name is made once for a data folder and kept in it, and the port the last bridge of that folder listened
// on is taken again when it is free. The key still changes at every start (bridge_key.h).
//
// The file names the folder it was written for: a copy of the folder elsewhere makes a name of its own, so
// two data folders never share what a browser keeps for one of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace fw::browser {

inline constexpr std::string_view kOriginFile = "browser-bridge.json";

struct KeptOrigin {
    std::string host_name;              // "tarnis-<random>.localhost"
    std::optional<std::uint16_t> port;  // where the last bridge of the folder listened
};

// A host name no other server is reached by: 80 random bits below "localhost".
std::string fresh_host_name();

// The origin kept in `folder`; a fresh host name and no port when nothing usable is kept there (no file, an
// unreadable one, a name of another form, or a file written for another folder).
KeptOrigin kept_origin(const std::filesystem::path& folder);

// Keeps `origin` in `folder` for the next bridge, readable by the user alone; the error is the system's text.
Status keep_origin(const std::filesystem::path& folder, const KeptOrigin& origin);

}  // namespace fw::browser
