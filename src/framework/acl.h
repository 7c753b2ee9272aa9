// The permission check every invoke passes before anything runs: grants per command key, matched on
// the calling page's origin and on its window or web-view label.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/types.h"

namespace fw {

struct GrantTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    // Global scopes per plug-in ("fs", "opener"): allow and deny entries.
    struct Scope {
        std::vector<Json> allow;
        std::vector<Json> deny;
    };
    std::map<std::string, Scope, std::less<>> global_scopes;
};

struct CallerInfo {
    std::string_view window_label;
    std::string_view webview_label;
    const Origin& origin;
};

// Matches a page URL against an origin pattern: scheme, host and port exactly; a missing or "/" path,
// query or fragment of the pattern matches anything.
bool url_pattern_matches(std::string_view pattern, std::string_view url);
// Glob over labels: "*" any run, "?" one character.
bool glob_matches(std::string_view pattern, std::string_view text);

// The grants that admit the call, or nothing when the call is refused.
std::optional<std::vector<CommandGrant>> check_permission(const GrantTable& table, std::string_view key,
                                                          const CallerInfo& caller);

}  // namespace fw
