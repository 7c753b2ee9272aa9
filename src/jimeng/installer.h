// Installing the release the relay lists as the Jimeng tool: the listing (refreshed once when its download
// ticket is about to expire), the download into the partial file with resume and ticket renewal,
// verification, swap-in, the tool's own "version" self-check and the install record, with progress
// reported to every web view as "jimeng://cli-progress".
#pragma once

#include <expected>
#include <string_view>

#include "jimeng/error.h"
#include "jimeng/listing.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

// `requested_version` as the command received it; blank installs whatever is listed. One installation
// runs at a time: another one requested meanwhile is refused.
std::expected<JimengCliStatus, JimengError> install_jimeng_cli(const fw::AppHandle& app,
                                                               std::string_view requested_version);

}  // namespace jimeng
