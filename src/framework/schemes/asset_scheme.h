// The asset scheme ("asset://localhost/<percent-encoded path>"): serves local files to the local pages
// within the configured scope, with byte ranges so media elements fetch large files in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/path_scope.h"
#include "framework/schemes/scheme_response.h"

namespace fw {

inline constexpr uint64_t kMaxRangeLength = 1'024'000;

struct ByteRange {
    uint64_t first;
    uint64_t last;  // inclusive
    bool operator==(const ByteRange&) const = default;
};

// The outcome of reading a "range" header against a file length.
struct RangeRequest {
    enum class Kind { Whole, Ranges, Unsatisfiable } kind = Kind::Whole;
    std::vector<ByteRange> ranges;  // satisfiable ranges in request order, each already cut to the cap
};

// Parses "bytes=a-b, c-, -n". A header in another unit or with a malformed part is ignored (the whole
// file is sent); ranges that lie past the end are dropped, and when none is left the request cannot
// be satisfied. Each range is cut to `cap` bytes from its first byte.
RangeRequest parse_range_header(std::string_view header, uint64_t length, uint64_t cap = kMaxRangeLength);

struct AssetRequest {
    std::string_view url;
    std::optional<std::string_view> range;
    // Whether the requesting page came from the app scheme. Other pages get nothing.
    bool from_local_page = false;
    // The most bytes one range of the reply carries. Ranges up to kMaxRangeLength are read into the reply;
    // a server that streams files (the media server) may allow longer ones, which are sent from disk.
    uint64_t range_cap = kMaxRangeLength;
};

// The file path a request names: the request path without its leading "/", percent-decoded.
std::string asset_request_path(std::string_view url);

SchemeResponse serve_asset_request(const AssetRequest& request, const PathScope& scope);

}  // namespace fw
