// The road every Jimeng command takes: its tool request built by a pure function after the checks, the
// paths resolved, one run, and every failure replied as the JSON text of a JimengError.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json/value_read.h"
#include "core/result.h"
#include "jimeng/error.h"
#include "jimeng/paths.h"
#include "jimeng/runner.h"

namespace fw {
class AppHandle;
}

namespace jimeng {

// The operation's arguments (after the runner's leading options) and its time limit in seconds.
struct ToolCall {
    std::vector<std::string> args;
    std::uint64_t timeout_secs = 0;
    bool operator==(const ToolCall&) const = default;
};

// The limit of most tool runs, and what a run that waits gets beyond its wait.
inline constexpr std::uint64_t kToolSecs = 120;
inline constexpr std::uint64_t kWaitMarginSecs = 30;

using Outcome = std::expected<json::Value, JimengError>;

Outcome run_call(const ToolCall& call, const JimengPaths& paths, const JimengSettings& settings);

// Appends the option and the trimmed value when the value is given and not blank.
void add_given(std::vector<std::string>& args, std::string_view option, const std::optional<std::string>& value);

// A new submission identifier: a random version-4 UUID, hyphenated lower case.
std::string new_submit_id();

// A copy of the member's text when the value is an object holding a JSON string there.
std::optional<std::string> text_of(const json::Value& value, std::string_view key);

// A refused argument: kind other, code -5; no process runs.
std::unexpected<JimengError> refuse(std::string message);

// A wait limit from the record: absent gives the default, then clamped to 1..max.
std::uint64_t clamp_wait(std::optional<std::uint64_t> value, std::uint64_t absent, std::uint64_t max);

// The error as the command's rejection text.
std::unexpected<std::string> reply_error(JimengError error);

// Resolves the paths, runs the body on them and the application's settings, and replies with its value or
// the JSON text of its error.
template <class Body>
auto reply_on_paths(const fw::AppHandle& app, Body&& body)
    -> Result<typename std::invoke_result_t<Body&, const JimengPaths&, const JimengSettings&>::value_type> {
    auto paths = resolve_jimeng_paths(app);
    if (!paths)
        return reply_error(std::move(paths.error()));
    auto outcome = body(*paths, *jimeng_settings(app));
    if (!outcome)
        return reply_error(std::move(outcome.error()));
    return std::move(*outcome);
}

// Replies the check's refusal without touching anything, or runs the body on the checked value once the
// paths are resolved.
template <class Checked, class Body>
auto reply_checked(const fw::AppHandle& app, std::expected<Checked, JimengError> checked, Body&& body) -> Result<
    typename std::invoke_result_t<Body&, const Checked&, const JimengPaths&, const JimengSettings&>::value_type> {
    if (!checked)
        return reply_error(std::move(checked.error()));
    return reply_on_paths(
        app, [&](const JimengPaths& paths, const JimengSettings& settings) { return body(*checked, paths, settings); });
}

}  // namespace jimeng
