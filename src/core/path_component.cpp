/*
 * Checks that a text can serve as a single path component, and otherwise returns an error quoting
 * it.
 */
#include "core/path_component.h"

#include <fmt/format.h>

Status check_path_component(std::string_view what, std::string_view value) {
    // The explicit length 3 keeps the NUL in the searched set.
    const bool safe = !value.empty() && value != "." && value != ".." &&
                      value.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (safe)
        return {};
    return std::unexpected(
        fmt::format("invalid {} {:?}: it must be a single folder or file name (not empty, "
                    "not \".\" or \"..\", without \"/\", \"\\\" or NUL)",
                    what, value));
}
