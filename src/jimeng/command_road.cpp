/*
 * Small building blocks shared by the commands: they assemble a run's arguments, hand the run to
 * the runner and turn refusals and failures into the error forms the callers return.
 */
#include "jimeng/command_road.h"

#include <algorithm>
#include <span>

#include "core/random.h"
#include "core/uuid.h"

#include "jimeng/arguments.h"

namespace jimeng {

Outcome run_call(const ToolCall& call, const JimengPaths& paths, const JimengSettings& settings) {
    return run_jimeng_cli({.timeout_secs = call.timeout_secs, .paths = paths, .args = call.args}, settings);
}

void add_given(std::vector<std::string>& args, std::string_view option, const std::optional<std::string>& value) {
    // Option and value go in together as two arguments, so no option is left without its value.
    if (auto trimmed = given(value))
        args.insert(args.end(), {std::string(option), std::move(*trimmed)});
}

std::string new_submit_id() {
    auto random = core::random_bytes(16);
    return format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16));
}

std::optional<std::string> text_of(const json::Value& value, std::string_view key) {
    if (const std::string* text = json::text_member(value, key))
        return *text;
    return std::nullopt;
}

std::unexpected<JimengError> refuse(std::string message) {
    return std::unexpected(jimeng_other_error(-5, std::move(message)));
}

std::uint64_t clamp_wait(std::optional<std::uint64_t> value, std::uint64_t absent, std::uint64_t max) {
    // With an absent value of 60 and a max of 300, none gives 60, 0 gives 1 and 900 gives 300. max
    // must be at least 1, as std::clamp needs ordered bounds.
    return std::clamp<std::uint64_t>(value.value_or(absent), 1, max);
}

std::unexpected<std::string> reply_error(JimengError error) {
    return std::unexpected(jimeng_error_into_string(std::move(error)));
}

}  // namespace jimeng
