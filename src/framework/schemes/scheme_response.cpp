/*
 * Finds a response header by a linear scan that ignores case.
 */
#include "framework/schemes/scheme_response.h"

#include <algorithm>

namespace fw {

std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // tolower is undefined for negative values, hence the casts.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [key, value] : headers) {
        // The returned view points into `headers` and dies when that entry changes.
        if (same(key, name))
            return value;
    }
    return std::nullopt;
}

}  // namespace fw
