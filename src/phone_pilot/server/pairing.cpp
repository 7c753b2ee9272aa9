#include "phone_pilot/server/pairing.h"

#include <algorithm>

namespace phone_pilot {

namespace {

// The value of the first piece "name=value" with a non-empty value, pieces split at `separator`.
std::optional<std::string> first_named_value(std::string_view text, char separator, std::string_view name,
                                             bool trim_pieces) {
    while (true) {
        size_t end = text.find(separator);
        std::string_view piece = text.substr(0, end);
        if (trim_pieces) {
            while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
                piece.remove_prefix(1);
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
                piece.remove_suffix(1);
        }
        if (piece.size() > name.size() + 1 && piece.starts_with(name) && piece[name.size()] == '=')
            return std::string(piece.substr(name.size() + 1));
        if (end == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(end + 1);
    }
}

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
        if (auto token = first_named_value(target.substr(mark + 1), '&', "token", false))
            return token;
    }
    if (auto header = headers.get("x-pilot-token"); header && !header->empty() && is_plain_header_value(*header))
        return header;
    auto cookie = headers.get("Cookie");
    if (!cookie || !is_plain_header_value(*cookie))
        return std::nullopt;
    return first_named_value(*cookie, ';', "pp_token", true);
}

}  // namespace phone_pilot
