/*
 * Reads the preview stream's query and writes the command replies as compact JSON. The query is
 * cut at each "&" before anything is decoded, so an escaped "%26" stays inside its value.
 */
#include "phone_pilot/mod/records.h"

#include <algorithm>

#include "core/text.h"

namespace phone_pilot {

namespace {

// One name or value of a form-encoded query: "+" is a space, then the percent escapes; bytes that are
// not UTF-8 become U+FFFD.
std::string decode_form_component(std::string_view component) {
    std::string spaced(component);
    // Must come before the percent decoding, or "%2B", an escaped plus, would end up as a space.
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return text::utf8_lossy(text::percent_decode(spaced));
}

}  // namespace

Result<StreamQuery> read_stream_query(std::string_view query) {
    StreamQuery result;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        size_t eq = piece.find('=');
        // Decoded before the comparison, so "%74oken" counts as the token too.
        std::string name = decode_form_component(piece.substr(0, eq));
        if (name != "token")
            continue;
        if (result.token)
            return std::unexpected(json::duplicate_field("token"));
        // A bare "token" without "=" gives an empty text, which still counts as given.
        result.token = eq == std::string_view::npos ? std::string() : decode_form_component(piece.substr(eq + 1));
    }
    return result;
}

std::string to_json_text(const PhonePilotStartReply& reply) {
    return json::to_compact(reply);
}

std::string to_json_text(const PhonePilotStatus& status) {
    return json::to_compact(status);
}

std::string to_json_text(const PhonePilotPoll& poll) {
    return json::to_compact(poll);
}

}  // namespace phone_pilot
