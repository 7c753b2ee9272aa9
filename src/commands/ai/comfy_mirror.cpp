/*
 * Sends the commands of the hosted ComfyUI channel as signed relay requests. Each command first
 * gets its context from load_comfy_relay_context, so a missing login ends it before a payload is
 * built. It then assembles a path and a JSON payload and hands both to the signed call. Control
 * commands follow a table row, while run and download build their own payloads.
 */
#include "commands/ai/comfy_mirror.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/text.h"
#include "relay/channel_signed.h"
#include "relay/session.h"

namespace commands::ai {
namespace {

constexpr std::string_view kRunPath = "/api/relay/comfy/run";
constexpr std::string_view kDownloadPath = "/api/relay/comfy/download/";

// An identifier from the front end stays one path segment: a "/" or "?" in it must not lead the signed
// request to another relay route.
std::string with_segment(std::string_view path, std::string_view segment) {
    // Percent encoding turns "a/b" into "a%2Fb", which the address no longer splits.
    return std::string(path) + text::percent_encode_component(segment);
}

std::uint64_t max_download_bytes(const fw::AppHandle& app) {
    // Settings held in the app state win; otherwise a default-constructed record supplies the
    // limit of 512 MiB.
    if (auto settings = app.try_state<ComfyMirrorSettings>())
        return settings->max_download_bytes;
    return ComfyMirrorSettings{}.max_download_bytes;
}

}  // namespace

Result<ComfyMirrorRunRequest> read_comfy_mirror_run_request(const json::Value& value) {
    return json::from_value<ComfyMirrorRunRequest>(value);
}

Result<relay::RelayContext> load_comfy_relay_context(const fw::AppHandle& app) {
    if (!relay::has_relay_session())
        return std::unexpected(std::string("请先登录账号。Login required."));
    return relay::load_relay_context(app);
}

Result<json::Value> run_comfy_mirror_control(const fw::AppHandle& app, const ComfyMirrorControl& control,
                                             const std::optional<std::string>& argument) {
    auto context = TRY(load_comfy_relay_context(app));
    json::Value payload = json::Value::object();
    std::string path(control.path);
    // Without an argument the payload stays {} and the path is the row's own. For the cancel row,
    // "t1" gives {"task_id": "t1"} and the path /api/relay/comfy/cancel/t1.
    if (argument) {
        payload[control.payload_key] = *argument;
        if (control.task_in_path)
            path = with_segment(control.path, *argument);
    }
    return relay::signed_relay_json(context, path, payload, control.op);
}

Result<json::Value> comfy_mirror_run(const fw::AppHandle& app, const ComfyMirrorRunRequest& request) {
    auto context = TRY(load_comfy_relay_context(app));
    json::Value payload = {
        {"base_url", request.base_url},
        {"workflow", request.workflow},
        {"params", request.params.is_null() ? json::Value::object() : request.params},
        {"refs", request.refs},
        {"segment_refs", request.segment_refs},
    };
    return relay::signed_relay_json(context, kRunPath, payload, "comfy run");
}

Result<std::string> comfy_mirror_download(const fw::AppHandle& app, const std::string& task_id,
                                          const std::string& filename, const std::optional<std::string>& subfolder) {
    auto context = TRY(load_comfy_relay_context(app));
    // Payload and query must name the same folder, so both take this one value.
    const std::string folder = subfolder.value_or("");
    json::Value payload = {{"task_id", task_id}, {"filename", filename}, {"subfolder", folder}};
    const std::string address = with_segment(kDownloadPath, task_id) + "?" +
                                text::form_urlencode({{"filename", filename}, {"subfolder", folder}});
    auto response =
        TRY(relay::get_signed_relay_with_json(context, address, payload, "comfy download", max_download_bytes(app)));
    // Base64 writes 4 characters for every 3 bytes, so a file at the 512 MiB limit becomes about
    // 683 MiB of text while the body is still held.
    return base64_encode(response.body);
}

}  // namespace commands::ai
