// The relay's hosted ComfyUI channel, the ComfyUI mirror: five control commands that share one road
// (login test, context, signed POST, reply check, the relay's JSON back whole), a workflow run, and the
// download of one output file as base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"
#include "relay/client_context.h"

namespace commands::ai {

// What tests change; the product keeps the defaults.
struct ComfyMirrorSettings {
    // A downloaded file is held in memory whole, then as base64 text: a larger reply is refused while it
    // arrives.
    std::uint64_t max_download_bytes = std::uint64_t{512} * 1024 * 1024;
};

// A control command: its one text argument (none when `argument` is empty) travels as the payload member
// `payload_key`, else the payload is {}. With `task_in_path` the argument also follows `path` as one
// percent-encoded path segment. `op` words the failure texts "{op} request: {e}" and "parse {op} response:
// {e}".
struct ComfyMirrorControl {
    std::string_view command;
    std::string_view argument;
    std::string_view payload_key;
    std::string_view path;
    bool task_in_path;
    std::string_view op;
};

inline constexpr ComfyMirrorControl kComfyMirrorControls[] = {
    {"comfy_mirror_ping", "baseUrl", "base_url", "/api/relay/comfy/ping", false, "comfy ping"},
    {"comfy_mirror_free_gpu", "baseUrl", "base_url", "/api/relay/comfy/free-gpu", false, "comfy free-gpu"},
    {"comfy_mirror_channel_config", "", "", "/api/relay/comfy/channel-config", false, "comfy channel-config"},
    {"comfy_mirror_task_status", "taskId", "task_id", "/api/relay/comfy/status/", true, "comfy status"},
    {"comfy_mirror_cancel", "taskId", "task_id", "/api/relay/comfy/cancel/", true, "comfy cancel"},
};

// What a workflow run hands to the relay. Texts are taken as they come; `params` may be any JSON value.
struct ComfyMirrorRunRequest {
    std::string base_url;
    std::string workflow;
    json::Value params;
    std::vector<json::Value> refs;
    std::vector<std::vector<std::string>> segment_refs;
};

// Only a missing key takes the default; null is refused except for `params`, where it is a value.
constexpr auto json_record(json::For<ComfyMirrorRunRequest>) {
    using R = ComfyMirrorRunRequest;
    return json::record<R>("ComfyMirrorRunRequest", json::field("base_url", &R::base_url),
                           json::field("workflow", &R::workflow), json::field_or_default("params", &R::params),
                           json::field_or_default("refs", &R::refs),
                           json::field_or_default("segment_refs", &R::segment_refs));
}

Result<ComfyMirrorRunRequest> read_comfy_mirror_run_request(const json::Value& value);

// "请先登录账号。Login required." without a stored session (tested before anything else, the relay
// configuration included), else the relay context or its loader's text.
Result<relay::RelayContext> load_comfy_relay_context(const fw::AppHandle& app);

Result<json::Value> run_comfy_mirror_control(const fw::AppHandle& app, const ComfyMirrorControl& control,
                                             const std::optional<std::string>& argument);

// The relay's reply, whatever JSON value it is. A null `params` is sent as {}.
Result<json::Value> comfy_mirror_run(const fw::AppHandle& app, const ComfyMirrorRunRequest& request);

// The bytes of the file as standard base64. The task identifier is one path segment of the address, file
// name and subfolder (empty when absent) its form-encoded query; all three travel in the payload too.
Result<std::string> comfy_mirror_download(const fw::AppHandle& app, const std::string& task_id,
                                          const std::string& filename, const std::optional<std::string>& subfolder);

}  // namespace commands::ai
