/*
 * Turns the body of an invoke request into a Payload, with the content type choosing between raw
 * bytes, JSON followed by raw bytes, and plain JSON. Types are matched by prefix, so parameters
 * may follow them. A malformed body comes back as an error text.
 */
#include "framework/invoke_body.h"

#include <fmt/format.h>

#include "core/json/parse.h"

namespace fw {
namespace {

// After the JSON line come the members' bytes, back to back in the order listed. With "bytes"
// [["a",2],["b",3]], five bytes must follow the newline: two for a, three for b.
Result<Payload> json_with_bytes(std::string_view body) {
    // Only the first newline separates; later ones belong to the bytes.
    const size_t newline = body.find('\n');
    if (newline == std::string_view::npos)
        return std::unexpected(std::string("invalid invoke body: no end to its JSON part"));
    auto head = json::parse(body.substr(0, newline));
    if (!head)
        return std::unexpected("invalid invoke body: " + head.error());
    Json* args = head->is_object() && head->contains("args") ? &(*head)["args"] : nullptr;
    const Json* members = head->is_object() && head->contains("bytes") ? &(*head)["bytes"] : nullptr;
    if (!args || !args->is_object() || !members || !members->is_array())
        return std::unexpected(std::string("invalid invoke body: expected {\"args\": {...}, \"bytes\": [...]}"));
    std::string_view rest = body.substr(newline + 1);
    for (const Json& member : *members) {
        // Requiring an unsigned number rules out negative and fractional lengths.
        if (!member.is_array() || member.size() != 2 || !member[0].is_string() || !member[1].is_number_unsigned())
            return std::unexpected(std::string("invalid invoke body: a byte member is not [name, length]"));
        const auto& name = member[0].get_ref<const std::string&>();
        const auto length = member[1].get<std::uint64_t>();
        // Earlier byte members are already in `args`, so this also catches a name listed twice in
        // "bytes".
        if (args->contains(name))
            return std::unexpected(fmt::format("invalid invoke body: the member {} is given twice", name));
        // Must come before the slice below, which would otherwise run past the end of `rest`.
        if (length > rest.size())
            return std::unexpected(fmt::format("invalid invoke body: the bytes of {} are cut short", name));
        (*args)[name] = Json::binary(std::vector<std::uint8_t>(rest.begin(), rest.begin() + length));
        rest.remove_prefix(length);
    }
    if (!rest.empty())
        return std::unexpected(std::string("invalid invoke body: bytes left over after the named members"));
    Payload payload;
    payload.value = std::move(*args);
    return payload;
}

}  // namespace

Result<Payload> invoke_payload_from_body(std::string body, std::string_view content_type) {
    Payload payload;
    if (content_type.starts_with("application/octet-stream")) {
        payload.value = std::vector<std::uint8_t>(body.begin(), body.end());
        return payload;
    }
    if (content_type.starts_with(kJsonWithBytesType))
        return json_with_bytes(body);
    // An empty body leaves the Payload's default value; an empty octet-stream body has already
    // returned as an empty byte vector.
    if (body.empty())
        return payload;
    auto value = json::parse(body);
    if (!value)
        return std::unexpected("invalid invoke body: " + value.error());
    // A JSON null becomes an empty object; other values pass unchanged, even when they are not
    // objects.
    payload.value = value->is_null() ? Json::object() : std::move(*value);
    return payload;
}

}  // namespace fw
