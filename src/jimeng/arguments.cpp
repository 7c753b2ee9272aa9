/*
 * Builds checked argument lists for the command-line tool from page parameters, and reads a final
 * state out of the tool's answer. Each builder returns either a complete list or a refusal, so a
 * half-built list never reaches the caller. Options and their values are separate list entries.
 * Optional texts pass through given(), which makes a blank one count as absent, and keywords are
 * folded to one case before they are compared. build_passthrough_flag_args differs in taking free
 * names, which it checks with is_valid_flag_name.
 */
#include "jimeng/arguments.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/json/write.h"
#include "core/text.h"
#include "core/text_unicode.h"
#include "core/uuid.h"
#include "jimeng/command_road.h"

namespace jimeng {
namespace {

// The comparison is exact, so callers fold the case of `value` first.
template <std::size_t N>
bool one_of(const std::string& value, const std::array<std::string_view, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

// Used where a text must not begin like an option, since the tool could read it as one.
bool looks_like_option(std::string_view value) {
    return value.starts_with('-');
}

// Missing, empty and blank all give nothing. The result is a trimmed copy of its own, so it does
// not depend on `value` staying alive.
std::optional<std::string> given(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string_view trimmed = text::trim(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::expected<ArgList, JimengError> build_canvas_create_args(const CanvasCreateParams& params) {
    std::string_view name = text::trim(params.name);
    if (name.empty())
        return refuse("name不能为空");
    // The name goes in as a bare argument with no option before it, so a leading dash matters
    // here.
    if (looks_like_option(name))
        return refuse("name 不能以 - 开头");
    ArgList args = {"canvas", "create", std::string(name)};
    if (auto project_id = given(params.project_id)) {
        // What goes into the list is the text parse_uuid returns, not the text the page sent.
        auto uuid = parse_uuid(*project_id);
        if (!uuid)
            return refuse(fmt::format("projectId 不是合法 UUID: {}", *project_id));
        args.insert(args.end(), {"--project-id", *uuid});
    }
    return args;
}

std::expected<ArgList, JimengError> build_node_upscale_args(const NodeUpscaleParams& params) {
    std::string_view node_id = text::trim(params.node_id);
    if (node_id.empty())
        return refuse("nodeId不能为空");
    // Blank entries do not count: "" and "s1" are accepted as s1, while "s1" and "s2" are refused.
    std::optional<std::string> submit_id;
    for (const auto& entry : params.submit_ids) {
        std::string_view trimmed = text::trim(entry);
        if (trimmed.empty())
            continue;
        if (submit_id)
            return refuse("submitIds 与 nodeId 须等长：单节点版只接受 1 个");
        submit_id = std::string(trimmed);
    }
    // This tests presence, not content: even a blank token next to a ceiling is refused, although
    // given() below would leave a blank token out.
    if (params.credit_token && params.credit_ceiling)
        return refuse("creditToken 与 creditCeiling 互斥（CLI：不能与 --credit-token 同用）");
    // Zero passes and is sent on as "--credit-ceiling 0", which differs from sending no ceiling.
    if (params.credit_ceiling && *params.credit_ceiling < 0)
        return refuse("creditCeiling 不允许为负（0 = 零扣费批准）");
    if (params.detail && (*params.detail < 1 || *params.detail > 100))
        return refuse("detail 取值 1..100");

    ArgList args = {"node", "upscale", "image", "--node-id", std::string(node_id)};
    if (submit_id)
        args.insert(args.end(), {"--submit-id", *submit_id});
    // " PRO " is trimmed and folded to "pro" before the check, and that form is what the tool
    // gets.
    if (auto mode = given(params.mode)) {
        std::string lower = text::to_lower(*mode);
        if (!one_of(lower, std::array<std::string_view, 2>{"normal", "pro"}))
            return refuse("mode 只支持 normal / pro");
        args.insert(args.end(), {"--mode", lower});
    }
    // Folded upwards, unlike the mode, because the accepted names are in capitals: "4k" becomes
    // "4K".
    if (auto resolution = given(params.resolution)) {
        std::string upper = text::to_upper(*resolution);
        if (!one_of(upper, std::array<std::string_view, 3>{"2K", "4K", "8K"}))
            return refuse("resolution 只支持 2K / 4K / 8K");
        args.insert(args.end(), {"--resolution", upper});
    }
    if (params.detail)
        args.insert(args.end(), {"--detail", std::to_string(*params.detail)});
    if (auto project_id = given(params.project_id))
        args.insert(args.end(), {"--project-id", *project_id});
    if (auto credit_token = given(params.credit_token))
        args.insert(args.end(), {"--credit-token", *credit_token});
    if (params.credit_ceiling)
        args.insert(args.end(), {"--credit-ceiling", std::to_string(*params.credit_ceiling)});
    // The timeout and the interval are looked at only when waiting is asked for; otherwise they
    // have no effect.
    if (params.wait == true) {
        // Out-of-range values are pulled to the nearest limit, not refused: a missing timeout
        // gives "600s", 0 gives "1s" and 9999 gives "3600s".
        std::uint64_t timeout = std::clamp<std::uint64_t>(params.timeout_secs.value_or(600), 1, 3600);
        // The same for the pause between polls: missing gives 5, 0 gives 1 and 120 gives 60.
        std::uint64_t interval = std::clamp<std::uint64_t>(params.interval_secs.value_or(5), 1, 60);
        args.insert(args.end(),
                    {"--wait", "--timeout", fmt::format("{}s", timeout), "--interval", fmt::format("{}s", interval)});
    }
    return args;
}

std::expected<ArgList, JimengError> build_resource_upload_args(const ResourceUploadParams& params) {
    // Both are trimmed before they are compared, so a blank `file` beside a real `sourceUrl`
    // counts as one source, not two.
    auto file = given(params.file);
    auto source_url = given(params.source_url);
    if (file && source_url)
        return refuse("file 与 sourceUrl 互斥：二选一");
    if (!file && !source_url)
        return refuse("file 与 sourceUrl 必须给一个");
    std::string_view project_id = text::trim(params.project_id);
    if (project_id.empty())
        return refuse("projectId不能为空");

    ArgList args = {"resource", "upload"};
    // The two refusals above leave exactly one of them set, which is why the else branch may read
    // `source_url` without a test.
    if (file) {
        args.insert(args.end(), {"--file", *file});
    } else {
        args.insert(args.end(), {"--source-url", *source_url});
    }
    // The type is optional; when it is left out, no --type is sent.
    if (auto type = given(params.type)) {
        std::string lower = text::to_lower(*type);
        if (!one_of(lower, std::array<std::string_view, 3>{"image", "video", "audio"}))
            return refuse("type 只支持 image / video / audio");
        args.insert(args.end(), {"--type", lower});
    }
    args.insert(args.end(), {"--project-id", std::string(project_id)});
    if (auto resource_id = given(params.resource_id)) {
        auto uuid = parse_uuid(*resource_id);
        if (!uuid)
            return refuse(fmt::format("resourceId 不是合法 UUID: {}", *resource_id));
        args.insert(args.end(), {"--resource-id", *uuid});
    }
    if (auto name = given(params.name))
        args.insert(args.end(), {"--name", *name});
    if (auto import_kind = given(params.import_kind)) {
        std::string lower = text::to_lower(*import_kind);
        if (!one_of(lower, std::array<std::string_view, 2>{"local_upload", "external_generated"}))
            return refuse("importKind 只支持 local_upload / external_generated");
        args.insert(args.end(), {"--import-kind", lower});
    }
    return args;
}

// Options come out in the order in which `flags` is walked. For example, wait=true, tag=["a","b"],
// n=3 and dry=false, walked in that order, give: --wait --tag a --tag b --n 3.
std::expected<ArgList, JimengError> build_passthrough_flag_args(const PassThroughFlags& flags) {
    ArgList args;
    for (const auto& [key, value] : flags) {
        // Checked before the key is joined to "--", so a name cannot bring in dashes of its own at
        // the front, spaces or "=".
        if (!is_valid_flag_name(key))
            return refuse(fmt::format("非法参数名: {}（只允许 [a-z0-9-]，不带 -- 前缀）", key));
        const std::string option = "--" + key;
        // One scalar: true names the option alone, a number or a text follows it; null and false add
        // nothing. `in_array` says which refusal an unusable value gets.
        auto add_scalar = [&](const json::Value& item, bool in_array) -> std::expected<void, JimengError> {
            // Must come before the boolean branch below, which takes any boolean that gets there
            // for true.
            if (item.is_null() || (item.is_boolean() && !item.get<bool>()))
                return {};
            if (item.is_boolean()) {
                args.push_back(option);
            } else if (item.is_number()) {
                args.insert(args.end(), {option, json::to_compact(item)});
            } else if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
                const auto& text = item.get_ref<const std::string&>();
                // The option takes its value from the next list entry, and a value with a leading
                // dash could pass for another option.
                if (looks_like_option(text))
                    return refuse(fmt::format("参数 --{} 的值不能以 - 开头", key));
                args.insert(args.end(), {option, text});
            } else if (in_array) {
                // Inside an array this covers the empty string as well as a nested array or
                // object; the branches below are for single values only.
                return refuse(fmt::format("参数 --{} 数组里出现非标量元素", key));
            } else if (item.is_string()) {
                return refuse(fmt::format("参数 --{} 的值为空字符串；空值语义不明确，请显式省略或传合法值", key));
            } else {
                return refuse(fmt::format("参数 --{} 不接受对象值", key));
            }
            return {};
        };
        // Each element repeats the option name, and an empty array adds nothing. The first bad
        // element ends the whole build with its refusal.
        if (value.is_array()) {
            for (const auto& element : value)
                TRY(add_scalar(element, true));
        } else {
            TRY(add_scalar(value, false));
        }
    }
    return args;
}

bool is_valid_flag_name(std::string_view name) {
    // One to 64 characters. The test for emptiness must come first, as front() on an empty view is
    // undefined.
    if (name.empty() || name.size() > 64 || name.front() == '-')
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Gives "failed", "succeeded", or nothing while the outcome is still open or the answer carries no
// status.
std::optional<std::string> operation_terminal_status(const json::Value& data) {
    std::vector<std::string> statuses;
    // find is used only on an object; end() stands in otherwise, and the test below checks the
    // type again.
    auto nodes = data.is_object() ? data.find("nodes") : data.end();
    if (data.is_object() && nodes != data.end() && nodes->is_array()) {
        // The nodes decide; the operation's own status is not looked at then.
        for (const auto& node : *nodes) {
            // A node without a status text is passed over, so it neither holds back nor causes a
            // result.
            if (const std::string* status = json::text_member(node, "status"))
                statuses.push_back(*status);
        }
    } else if (const std::string* status = json::text_member(data, "status")) {
        statuses.push_back(*status);
    }
    // Needed because all_of is true for an empty list: an answer with no statuses would otherwise
    // count as succeeded.
    if (statuses.empty())
        return std::nullopt;
    auto any = [&](std::initializer_list<std::string_view> set) {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const std::string& s) { return std::find(set.begin(), set.end(), s) != set.end(); });
    };
    auto all = [&](std::initializer_list<std::string_view> set) {
        return std::all_of(statuses.begin(), statuses.end(),
                           [&](const std::string& s) { return std::find(set.begin(), set.end(), s) != set.end(); });
    };
    // One failure decides at once, even while other nodes are unfinished: "done" with "failed"
    // gives "failed".
    if (any({"partial_success", "canceled", "failed"}))
        return "failed";
    // Success needs every collected status: "done" with "running" gives nothing yet.
    if (all({"done", "succeeded", "success"}))
        return "succeeded";
    return std::nullopt;
}

}  // namespace jimeng
