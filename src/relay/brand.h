// The brand identifier: which brand of the product this build is, for the relay and the update
// channel. Resolved once per process from the build setting, else brand.json, else "tarnis".
#pragma once

#include <string>
#include <string_view>

#include "relay/build_settings.h"

namespace relay {

inline constexpr std::string_view kDefaultBrandId = "tarnis";

// Where the identifier may come from; the program uses what its build fixed.
struct BrandSources {
    std::string_view build_setting = build::kBrandId;
    std::string_view brand_json = build::kBrandJson;
};

// Applies the resolution order to the sources and logs how it decided; keeps nothing.
std::string resolve_brand_id_from(const BrandSources& sources);

// The process's brand identifier: resolved (and logged) on the first call, from then on the same
// text without logging. Concurrent first callers wait for the one resolution.
std::string resolve_brand_id();

// Body of the synchronous command `get_brand_id`.
inline std::string get_brand_id() {
    return resolve_brand_id();
}

}  // namespace relay
