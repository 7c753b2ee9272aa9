/*
 * Finds a command argument in the JSON payload by its key and words each failure with the key and
 * the command name. lookup settles bytes payloads, missing members and nulls, and the header's
 * readers convert what it points to. TakenText::read calls it first as a check, then moves the
 * string out of the same payload.
 */
#include "lib/args.h"

namespace app_lib::args {

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, detail);
}

Result<const json::Value*> lookup(const Context& context, std::string_view key, bool optional) {
    const json::Value* payload = context.request.payload.json();
    if (!payload) {
        return std::unexpected(
            invalid_args(key, context.cmd,
                         fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                     context.cmd, key)));
    }
    const json::Value* member = nullptr;
    if (payload->is_object()) {
        auto it = payload->find(key);
        if (it != payload->end())
            member = &*it;
    }
    // With {"id": null}, an optional argument becomes nullptr here, while a required one passes
    // the null on to its converter, which decides.
    if (optional)
        return member && !member->is_null() ? member : nullptr;
    if (!member) {
        return std::unexpected(
            invalid_args(key, context.cmd, fmt::format("command {} missing required key {}", context.cmd, key)));
    }
    return member;
}

Result<json::Value> as_json(const json::Value& value) {
    return value;
}

Result<std::string> TakenText::read(const Context& context) const {
    TRY(lookup(context, key, false));
    auto* payload = std::get_if<json::Value>(&context.request.payload.value);
    // operator[] on a JSON object inserts a missing key, so the check above has to come first; it
    // also ends the call before get_if could meet a bytes payload.
    return map_error(json::take_string((*payload)[std::string(key)]),
                     [&](const std::string& detail) { return invalid_args(key, context.cmd, detail); });
}

}  // namespace app_lib::args
