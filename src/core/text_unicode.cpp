// Case mappings go through ICU: its full mappings cover the one-to-many and context-dependent cases that
// a character-by-character table cannot.
#include "core/text_unicode.h"

#include <unicode/ucasemap.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace text {
namespace {

using CaseMap = std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>;

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, Mapper mapper) {
    if (text.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // "" names the root locale, so the result never depends on the machine's language settings.
    CaseMap map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("case map: ") + u_errorName(status));
    std::string out(text.size(), '\0');
    auto length = static_cast<int32_t>(text.size());
    int32_t needed = mapper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(needed));
        needed = mapper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
    }
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("case map: ") + u_errorName(status));
    out.resize(static_cast<std::size_t>(needed));
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    return map_case(text, &ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view text) {
    return map_case(text, &ucasemap_utf8ToUpper);
}

}  // namespace text
