// Asking the relay which release of the Jimeng tool may be installed. The relay hands the component only
// to a signed-in relay user, so the request goes over the signed relay channel.
#pragma once

#include <expected>
#include <optional>

#include "jimeng/error.h"
#include "jimeng/listing.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

inline constexpr std::string_view kManifestPath = "/api/relay/jimeng/cli/latest";

// One request, no retry: the listed release, nothing when the relay lists none, or the error. Writes,
// emits and logs nothing.
std::expected<std::optional<LatestComponent>, JimengError> fetch_jimeng_cli_manifest(const fw::AppHandle& app);

}  // namespace jimeng
