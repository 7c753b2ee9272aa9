/*
 * Runs the tool's auth subcommands and turns their JSON into sign-in records. The app-level
 * commands get paths and settings through reply_on_paths and leave the work to the plain
 * functions. A sign-in takes two calls: auth_start gives a device code, then auth_wait blocks on
 * that code and asks the state afresh, so the wait and status commands answer from the same query.
 * The wait and logout commands emit the change event, and only after their work succeeded.
 */
#include "jimeng/auth_commands.h"

#include "core/log.h"
#include "core/text.h"
#include "framework/app.h"
#include "jimeng/log_target.h"

namespace jimeng {
namespace {

constexpr std::uint64_t kAuthSecs = 60;
// The wait run tells the tool to give up after "10m", which is 600 seconds; the extra 20 let the
// tool's own timeout come first.
constexpr std::uint64_t kAuthWaitSecs = 620;

void emit_auth_changed(const fw::AppHandle& app, bool logged_in) {
    app.emit(kAuthChangedEvent, json::Value{{"loggedIn", logged_in}});
}

}  // namespace

std::expected<JimengAuthStatus, JimengError> query_jimeng_auth_state(const JimengPaths& paths,
                                                                     const JimengSettings& settings) {
    JimengAuthStatus status;
    if (!jimeng_cli_installed(paths))
        return status;
    status.installed = true;
    json::Value data = TRY(run_call(ToolCall{{"auth", "status"}, kAuthSecs}, paths, settings));
    if (data.is_object()) {
        auto logged_in = data.find("loggedIn");
        // Only a JSON true counts as signed in; a missing member or the string "true" reads as
        // signed out.
        status.logged_in = logged_in != data.end() && logged_in->is_boolean() && logged_in->get<bool>();
    }
    status.expires_at = text_of(data, "expiresAt");
    if (status.logged_in) {
        // The account is an extra: when this run fails, the status already read is still returned
        // and account stays absent. A failed status run above fails the whole query.
        auto account = run_call(ToolCall{{"auth", "account"}, kAuthSecs}, paths, settings);
        if (account)
            status.account = std::move(*account);
        else
            LOG_WARN(kCommandsLogTarget, "jimeng auth account 失败（登录态仍按 status）: {}",
                     account.error().message());
    }
    return status;
}

std::expected<JimengAuthStart, JimengError> read_auth_challenge(const json::Value& data) {
    // The member is indexed only once data is known to be an object that contains it; otherwise
    // the challenge is null.
    json::Value challenge = data.is_object() && data.contains("challenge") ? data["challenge"] : json::Value();
    JimengAuthStart start;
    auto device_code = text_of(challenge, "deviceCode");
    if (!device_code) {
        return std::unexpected(
            jimeng_other_error(-1, "auth login 未返回设备码（当前可能已是登录态；如需重登请先退出）"));
    }
    start.device_code = std::move(*device_code);
    // An empty complete address is chosen, and fails, rather than falling back to the plain one.
    auto url = text_of(challenge, "verificationUriComplete");
    if (!url)
        url = text_of(challenge, "verificationUri");
    if (!url || url->empty())
        return std::unexpected(jimeng_other_error(-1, "auth login 未返回授权页地址"));
    start.verification_url = std::move(*url);
    start.user_code = text_of(challenge, "userCode");
    start.expires_at = text_of(challenge, "expiresAt");
    return start;
}

std::expected<JimengAuthStart, JimengError> auth_start(const JimengPaths& paths, const JimengSettings& settings) {
    json::Value data = TRY(run_call(ToolCall{{"auth", "login"}, kAuthSecs}, paths, settings));
    return read_auth_challenge(data);
}

std::expected<JimengAuthStatus, JimengError> auth_wait(const std::string& device_code, const JimengPaths& paths,
                                                       const JimengSettings& settings) {
    auto waited = run_call(ToolCall{{"auth", "wait", "--device-code", device_code, "--timeout", "10m"}, kAuthWaitSecs},
                           paths, settings);
    if (!waited)
        return std::unexpected(map_wait_timeout_error(std::move(waited.error()), device_code));
    // The wait run's own data is dropped. A failure of this query therefore fails the command even
    // though the wait itself succeeded.
    return query_jimeng_auth_state(paths, settings);
}

std::expected<json::Value, JimengError> auth_logout(const JimengPaths& paths, const JimengSettings& settings) {
    // Without the tool this succeeds with null, so jimeng_auth_logout still announces the
    // signed-out state.
    if (jimeng_cli_installed(paths)) {
        auto ran = run_call(ToolCall{{"auth", "logout"}, kAuthSecs}, paths, settings);
        if (!ran)
            return std::unexpected(std::move(ran.error()));
    }
    return json::Value(nullptr);
}

Result<JimengAuthStart> jimeng_auth_start(const fw::AppHandle& app) {
    return reply_on_paths(
        app, [](const JimengPaths& paths, const JimengSettings& settings) { return auth_start(paths, settings); });
}

Result<JimengAuthWaitResult> jimeng_auth_wait(const fw::AppHandle& app, const std::string& device_code) {
    // Blank codes are refused before any run: " abc " waits for "abc", while a code of spaces
    // alone gives code -5.
    const std::string code(text::trim(device_code));
    if (code.empty())
        return reply_error(jimeng_other_error(-5, "deviceCode不能为空"));
    auto state = reply_on_paths(app, [&](const JimengPaths& paths, const JimengSettings& settings) {
        return auth_wait(code, paths, settings);
    });
    if (!state)
        return std::unexpected(std::move(state.error()));
    // The event carries the state just queried, which may still be signed out. The reply below
    // leaves out the installed flag.
    emit_auth_changed(app, state->logged_in);
    return JimengAuthWaitResult{.logged_in = state->logged_in,
                                .expires_at = std::move(state->expires_at),
                                .account = std::move(state->account)};
}

Result<JimengAuthStatus> jimeng_auth_status(const fw::AppHandle& app) {
    return reply_on_paths(app, [](const JimengPaths& paths, const JimengSettings& settings) {
        return query_jimeng_auth_state(paths, settings);
    });
}

Result<json::Value> jimeng_auth_logout(const fw::AppHandle& app) {
    auto done = reply_on_paths(
        app, [](const JimengPaths& paths, const JimengSettings& settings) { return auth_logout(paths, settings); });
    // A failed logout emits nothing, so the views keep the state they had.
    if (done)
        emit_auth_changed(app, false);
    return done;
}

}  // namespace jimeng
