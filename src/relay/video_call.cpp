/*
 * Thin wrappers over the signed relay channel; the last argument of each call names the operation
 * in the error texts, and the reply's JSON is returned unread.
 */
#include "relay/video_call.h"

#include "relay/channel_signed.h"

namespace relay {

Result<json::Value> relay_generate_video(const RelayContext& context, std::string_view path,
                                         const json::Value& payload) {
    return signed_relay_json(context, path, payload, "generate_video");
}

Result<json::Value> relay_video_task_status(const RelayContext& context, const std::string& task_id) {
    return signed_relay_json(context, kVideoStatusPath, json::Value::object({{"task_id", task_id}}),
                             "video_task_status");
}

}  // namespace relay
