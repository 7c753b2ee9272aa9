/*
 * Only finds the token, trying query, header and cookie in turn; comparing it with the current one
 * is left to the caller.
 */
#include "phone_pilot/server/pairing.h"

namespace phone_pilot {

std::optional<std::string> extract_pairing_token(std::string_view target, const http::Headers& headers) {
    if (size_t mark = target.find('?'); mark != std::string_view::npos) {
        if (auto token = http::first_named_value(target.substr(mark + 1), '&', "token", false))
            return token;
    }
    // An empty header, or one not in visible ASCII, is passed over, so the cookie still counts.
    if (auto header = headers.get("x-pilot-token"); header && !header->empty() && http::is_visible_ascii(*header))
        return header;
    auto cookie = headers.get("Cookie");
    if (!cookie || !http::is_visible_ascii(*cookie))
        return std::nullopt;
    return http::first_named_value(*cookie, ';', "pp_token", true);
}

}  // namespace phone_pilot
