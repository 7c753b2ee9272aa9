// The Jimeng component as the relay hands it out: the signed listing call answers with the release, and a
// download route serves the file with byte ranges, as the download host does.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "fakes/relay/fake_relay.h"
#include "support/loopback_server.h"

namespace fakes {

inline constexpr const char* kJimengListingPath = "/api/relay/jimeng/cli/latest";
inline constexpr const char* kJimengDownloadPath = "/dl/dreamina-canvas";

// {"version", "sha256" (lower-case digest of the bytes), "size", "url": the download route}.
nlohmann::json jimeng_release(const std::string& bytes, const std::string& version = "1.0.0");

// The file for a GET: 200 with all of it, 206 from "Range: bytes=N-" when N lies inside it, 416 past its
// end (other range forms are ignored: 200).
test_support::Reply ranged_file_reply(const test_support::RecordedRequest& request, const std::string& bytes);

// Lists the bytes as release `version` ({"ok":true,"data":release}) and serves them at the download route.
void serve_jimeng_release(FakeRelay& relay, std::string bytes, const std::string& version = "1.0.0");

}  // namespace fakes
