/*
 * Runs the command-line tool as a child process for one request and turns the outcome into JSON
 * data or a typed error. run_jimeng_cli checks that the tool is installed, prepares the folders,
 * builds the command line and waits for the process. It then sorts the outcome in order: failed
 * start, time-out, cancellation, and last the classification of what was printed. The settings
 * carry a stopping flag whose address goes to the process runner, so raising it at application
 * exit reaches a run in progress.
 */
#include "jimeng/runner.h"

#include <fmt/format.h>

#include <limits>

#include "core/log.h"
#include "core/text.h"
#include "framework/app.h"
#include "jimeng/paths.h"
#include "platform/process.h"

namespace jimeng {
namespace {

constexpr const char* kCliLogTarget = "app_lib::jimeng::cli";

// Values that follow these options are secrets and never reach the log.
bool hides_next(std::string_view arg) {
    return arg == "--credit-token" || arg == "--device-code";
}

// The option before a value decides the masking: in {"--device-code", "abc"} the option stays
// readable and "abc" is logged as "***".
std::string logged_args(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            out += ", ";
        out += i > 0 && hides_next(args[i - 1]) ? "\"***\"" : text::debug_quote(args[i]);
    }
    return out + "]";
}

// The request's limit as a process time-out; none when it cannot be held in milliseconds (the process
// runner in turn drops a limit that reaches past the clock's end).
std::optional<std::chrono::milliseconds> process_limit(const JimengCliRequest& request,
                                                       const JimengSettings& settings) {
    using std::chrono::milliseconds;
    // The extra 1 leaves room for the fraction of a second: the largest whole count times 1000
    // plus 999 ms would otherwise overflow.
    constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max() / 1000 - 1);
    std::optional<milliseconds> limit;
    if (request.timeout_secs <= kMaxSeconds) {
        // 90 s and 500,000,000 ns give 90,500 ms; anything below a whole millisecond is cut off.
        limit = milliseconds(static_cast<milliseconds::rep>(request.timeout_secs) * 1000 +
                             request.timeout_nanos / 1'000'000);
    }
    // The cap also stands in for an absent limit, so a request too long to represent is still
    // bounded when a cap is set.
    if (settings.run_limit_cap && (!limit || *limit > *settings.run_limit_cap))
        limit = settings.run_limit_cap;
    return limit;
}

}  // namespace

std::shared_ptr<JimengSettings> jimeng_settings(const fw::AppHandle& app) {
    if (auto settings = app.try_state<JimengSettings>())
        return settings;
    // Built once and shared, so all callers without registered settings see the same stopping
    // flag.
    static const auto defaults = std::make_shared<JimengSettings>();
    return defaults;
}

std::expected<json::Value, JimengError> run_jimeng_cli(const JimengCliRequest& request,
                                                       const JimengSettings& settings) {
    if (!jimeng_cli_installed(request.paths)) {
        return std::unexpected(JimengError{CliMissing{
            fmt::format("即梦组件未安装（期望路径 {}）——请先下载组件", jimeng_cli_exe_path(request.paths).string())}});
    }
    TRY(ensure_jimeng_dirs(request.paths));

    platform::ProcessSpec spec;
    spec.program = jimeng_cli_exe_path(request.paths);
    spec.args = {"--profile", "tarnis", "--format", "json", "--non-interactive"};
    spec.args.insert(spec.args.end(), request.args.begin(), request.args.end());
    spec.env = {{"DREAMINA_CANVAS_STATE_DIR", request.paths.state_dir().string()}};
    spec.timeout = process_limit(request, settings);
    // This is a raw pointer: `settings` must keep the flag alive until run_process returns.
    spec.cancel = settings.stopping.get();

    auto started = settings.clock->steady_now();
    auto result = platform::run_process(spec);
    if (!result)
        return std::unexpected(JimengError{CliMissing{"即梦 CLI 启动失败: " + result.error()}});
    // Time-out and cancellation are settled before the output is looked at, because a killed tool
    // may have printed only part of its envelope.
    if (result->timed_out) {
        return std::unexpected(
            JimengError{OtherError{.code = -2,
                                   .message = fmt::format("即梦 CLI 命令超时（{}s）：{}", request.timeout_secs,
                                                          request.args.empty() ? std::string() : request.args.front()),
                                   .error_class = "timeout"}});
    }
    if (result->cancelled)
        return std::unexpected(jimeng_other_error(-1, "即梦 CLI 已随程序退出而终止"));
    JimengCliOutput output;
    output.stdout_text = text::utf8_lossy(result->stdout_text);
    output.stderr_text = text::utf8_lossy(result->stderr_text);
    output.exit_code = result->exit_code;
    output.envelope = parse_cli_envelope(output.stdout_text);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(settings.clock->steady_now() - started);
    LOG_INFO(kCliLogTarget, "jimeng cli {} exit={} in {}ms", logged_args(request.args), output.exit_code,
             elapsed.count());
    return classify_cli_output(output);
}

}  // namespace jimeng
