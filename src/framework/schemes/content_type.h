// The content type of a served file: from its leading bytes where they show a known format, else from
// the ending of its name. Shared by the app scheme and the asset scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

// How many leading bytes the rule looks at; callers may pass more or fewer.
inline constexpr size_t kSniffLength = 8192;

// The format that the leading bytes show, or nothing when they match no known signature.
std::optional<std::string> sniff_content_type(std::string_view head);

// The content type for a file at `path` (a request path) whose content starts with `head`.
std::string content_type_for(std::string_view path, std::string_view head);

}  // namespace fw
