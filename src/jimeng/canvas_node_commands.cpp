/*
 * Checks canvas and node parameters, builds a ToolCall from them (arguments plus a limit in
 * seconds) and runs it. The app-level commands that take parameters pass the built call, or the
 * refusal in its place, to reply_checked. Canvas and node creation then run it directly with
 * run_call, while upscaling goes through node_upscale so that a failed run can be matched to its
 * submission. Nothing is kept between calls.
 */
#include "jimeng/canvas_node_commands.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/text.h"
#include "core/text_unicode.h"
#include "framework/app.h"
#include "jimeng/arguments.h"

namespace jimeng {
namespace {

constexpr std::uint64_t kCanvasLsSecs = 60;

constexpr std::array<std::string_view, 6> kNodeKinds = {"image", "video", "audio", "text", "element", "timeline"};

// Options the bridge sets itself (leading options, record fields, dedicated commands).
constexpr std::array<std::string_view, 17> kReservedFlags = {
    "run",       "yes",        "help",         "wait",           "force",           "title",
    "credit",    "format",     "region",       "node-id",        "profile",         "submit-id",
    "update-id", "project-id", "credit-token", "credit-ceiling", "non-interactive",
};

// Writes the kinds as a bracketed, quoted list for the refusal message, beginning ["image",
// "video"; the separator is empty before the first one.
std::string kinds_list() {
    std::string out = "[";
    for (std::size_t i = 0; i < kNodeKinds.size(); ++i)
        out += fmt::format("{}\"{}\"", i ? ", " : "", kNodeKinds[i]);
    return out + "]";
}

}  // namespace

ToolCall canvas_ls_call() {
    return {{"canvas", "ls"}, kCanvasLsSecs};
}

std::expected<ToolCall, JimengError> canvas_create_call(const CanvasCreateParams& params) {
    return ToolCall{TRY(build_canvas_create_args(params)), kToolSecs};
}

std::expected<ToolCall, JimengError> node_create_call(const NodeCreateParams& params) {
    // The trimmed, lower-cased form is matched and sent to the tool, so " Image " is run as
    // "image"; the refusal quotes the kind as the caller wrote it.
    std::string kind = text::to_lower(text::trim(params.kind));
    if (std::find(kNodeKinds.begin(), kNodeKinds.end(), kind) == kNodeKinds.end())
        return refuse(fmt::format("kind 不支持: {}（支持 {}）", params.kind, kinds_list()));
    // Every key is checked for reservation before any is converted.
    for (const auto& [key, value] : params.flags) {
        // A reserved key let through could set the same option twice, for example "title" from the
        // flags and again from params.title below.
        if (std::find(kReservedFlags.begin(), kReservedFlags.end(), key) != kReservedFlags.end()) {
            return refuse(fmt::format("参数 --{} 由塔思链路管理，不允许透传（报价/批准/提交身份另走专用命令）", key));
        }
    }
    std::vector<std::string> args = {"node", "create", kind};
    auto flags = TRY(build_passthrough_flag_args(params.flags));
    // The pass-through options follow the kind and come before the record's own fields.
    args.insert(args.end(), flags.begin(), flags.end());
    add_given(args, "--project-id", params.project_id);
    add_given(args, "--node-id", params.node_id);
    add_given(args, "--title", params.title);
    return ToolCall{std::move(args), kToolSecs};
}

std::expected<ToolCall, JimengError> node_upscale_call(const NodeUpscaleParams& params) {
    auto args = TRY(build_node_upscale_args(params));
    std::uint64_t timeout = kToolSecs;
    // Only a wait given as true changes the limit. It then becomes the clamped wait plus a margin,
    // so the run may last longer than the wait it contains.
    if (params.wait == true)
        timeout = clamp_wait(params.timeout_secs, 600, 3600) + kWaitMarginSecs;
    return ToolCall{std::move(args), timeout};
}

std::expected<json::Value, JimengError> canvas_ls(const JimengPaths& paths, const JimengSettings& settings) {
    return run_call(canvas_ls_call(), paths, settings);
}

std::expected<json::Value, JimengError> canvas_create(const CanvasCreateParams& params, const JimengPaths& paths,
                                                      const JimengSettings& settings) {
    // A refused parameter returns from here before run_call is reached, so the tool is not
    // started.
    return run_call(TRY(canvas_create_call(params)), paths, settings);
}

std::expected<json::Value, JimengError> node_create(const NodeCreateParams& params, const JimengPaths& paths,
                                                    const JimengSettings& settings) {
    return run_call(TRY(node_create_call(params)), paths, settings);
}

std::expected<json::Value, JimengError> node_upscale(const NodeUpscaleParams& params, const JimengPaths& paths,
                                                     const JimengSettings& settings) {
    // The call is kept in a variable because its arguments are read again after a failed run.
    ToolCall call = TRY(node_upscale_call(params));
    auto result = run_call(call, paths, settings);
    if (result)
        return result;
    // A run that outlived its limit names the submission it was given, so the front end can follow it.
    std::string submit_id;
    // The id is taken from the arguments actually sent: "--submit-id" followed by "s1" gives "s1".
    // This relies on the builder always putting a value after the option. Without the option the
    // id stays empty.
    auto passed = std::find(call.args.begin(), call.args.end(), "--submit-id");
    if (passed != call.args.end())
        submit_id = *std::next(passed);
    return std::unexpected(map_wait_timeout_error(std::move(result.error()), submit_id));
}

Result<json::Value> jimeng_canvas_ls(const fw::AppHandle& app) {
    return reply_on_paths(
        app, [](const JimengPaths& paths, const JimengSettings& settings) { return canvas_ls(paths, settings); });
}

Result<json::Value> jimeng_canvas_create(const fw::AppHandle& app, const CanvasCreateParams& params) {
    // The call is already built here, so run_call serves as the body; canvas_create would build it
    // a second time.
    return reply_checked(app, canvas_create_call(params), run_call);
}

Result<json::Value> jimeng_node_create(const fw::AppHandle& app, const NodeCreateParams& params) {
    return reply_checked(app, node_create_call(params), run_call);
}

Result<json::Value> jimeng_node_upscale(const fw::AppHandle& app, const NodeUpscaleParams& params) {
    // The call is built here for its checks and then ignored by the lambda, since node_upscale
    // builds it again from the same parameters. The builder must stay pure for the two to agree.
    return reply_checked(app, node_upscale_call(params),
                         [&](const ToolCall&, const JimengPaths& paths, const JimengSettings& settings) {
                             return node_upscale(params, paths, settings);
                         });
}

}  // namespace jimeng
