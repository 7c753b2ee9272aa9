/*
 * Reads arguments from a request's payload and words the errors for bad ones. The readers all go
 * through member_of, so a missing payload, a payload that is not an object, an absent key and a
 * JSON null all look the same to them.
 */
#include "framework/plugins/plugin_args.h"

#include <fmt/format.h>

namespace fw::plugins {

// The pointer leads into `object` and is valid only while that lives unchanged.
const Json* member_of(const Json* object, std::string_view key) {
    if (!object || !object->is_object())
        return nullptr;
    auto it = object->find(key);
    return it == object->end() || it->is_null() ? nullptr : &*it;
}

const Json* member(const Request& request, std::string_view key) {
    return member_of(request.payload.json(), key);
}

std::string missing_key(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command,
                       key);
}

std::string wrong_type(std::string_view command, std::string_view key, std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected);
}

// Tells an absent key from a value of the wrong type, unlike optional_text, which gives nothing
// for both.
Result<std::string> required_text(const Request& request, std::string_view command, std::string_view key) {
    const Json* value = member(request, key);
    if (!value)
        return std::unexpected(missing_key(command, key));
    if (!value->is_string())
        return std::unexpected(wrong_type(command, key, "a string"));
    return value->get<std::string>();
}

std::optional<std::string> optional_text(const Json* object, std::string_view key) {
    const Json* value = member_of(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Only a JSON boolean counts: the string "true" or the number 1 gives the fallback.
bool flag(const Json* object, std::string_view key, bool fallback) {
    const Json* value = member_of(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace fw::plugins
