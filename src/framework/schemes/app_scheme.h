// The app scheme ("app://localhost"): serves the embedded front-end files with the fallbacks the pages
// rely on ("{}.html", "{}/index.html", "/index.html") and the shared content-type rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/context.h"
#include "framework/schemes/scheme_response.h"

namespace fw {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// The lookup key of a request path: "/" and "\\" separate, "." parts are dropped, ".." parts kept,
// always rooted, no trailing "/".
std::string embedded_key(std::string_view path);

// Adds the hashes to the "script-src" directive of the policy (a policy without one stays as it is).
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// Answers one request of the app scheme. `url` is the full request address, `origin` the requesting
// page's origin; `csp` the policy of local pages, when there is one.
SchemeResponse serve_app_request(std::string_view url, std::string_view origin, const FileProvider& files,
                                 const std::optional<std::string>& csp);

}  // namespace fw
