#include "phone_pilot/server/pairing.h"

#include <algorithm>

namespace phone_pilot {

namespace {

// Visible ASCII and tabs only: anything else in a header value is not taken as a token.
bool is_plain_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
}

}  // namespace

std::optional<std::string> extract_pairing_token(std::string_view target, const http::Headers& headers) {
    if (size_t mark = target.find('?'); mark != std::string_view::npos) {
        if (auto token = http::first_named_value(target.substr(mark + 1), '&', "token", false))
            return token;
    }
    if (auto header = headers.get("x-pilot-token"); header && !header->empty() && is_plain_header_value(*header))
        return header;
    auto cookie = headers.get("Cookie");
    if (!cookie || !is_plain_header_value(*cookie))
        return std::nullopt;
    return http::first_named_value(*cookie, ';', "pp_token", true);
}

}  // namespace phone_pilot
