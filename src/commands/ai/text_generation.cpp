/*
 * Sends text generation and usage-log requests to the relay. The two generation calls take the
 * same path: a relay context is obtained first, with a login text handed in for failure, then the
 * request is turned into a payload and passed to the relay call. The usage-log call checks the
 * session itself and sends its parameters over the signed channel. TRY hands the first error
 * straight back, so later steps never run after a failed one.
 */
#include "commands/ai/text_generation.h"

#include "commands/ai/relay_generation.h"
#include "framework/app.h"
#include "relay/channel_signed.h"
#include "relay/client_context.h"
#include "relay/session.h"
#include "relay/text_call.h"

namespace commands::ai {

json::Value text_generation_payload(const GenerateTextRequestDto& request) {
    json::Value payload = serialize_generate_text_request_dto(request);
    // Runs after serialising because it replaces the plain model string: "x/y/z" becomes provider
    // "x/y" and model "z".
    set_relay_model(payload, request.model);
    payload["action"] = "generate_text";
    return payload;
}

Result<std::string> generate_text(const fw::AppHandle& app, const GenerateTextRequestDto& request) {
    auto context = TRY(generation_context(app, "请先登录账号以使用文本生成。Text generation requires login."));
    return relay::relay_generate_text(context, text_generation_payload(request));
}

Result<std::string> generate_text_stream(const fw::AppHandle& app, const std::string& job_id,
                                         const GenerateTextRequestDto& request) {
    auto context = TRY(generation_context(app, "Please login first to use text generation."));
    auto text = TRY(relay::relay_generate_text_stream(context, text_generation_payload(request)));
    try {
        // Sent once the relay call has returned the whole text, so a listener gets one chunk
        // holding everything.
        app.emit_json_text("ai-text-chunk", text_chunk_event_json({job_id, text}));
    } catch (...) {
        // The text is the result whether or not a page heard of it.
    }
    return text;
}

Result<json::Value> run_usage_logs(const fw::AppHandle& app, const UsageLogCommand& command,
                                   const UsageQueryParams& params) {
    // Asked before the context is loaded, so a logged-out caller gets this text and not the
    // loader's own error.
    if (!relay::has_relay_session())
        return std::unexpected(std::string("not logged in"));
    auto context = TRY(relay::load_relay_context(app));
    return relay::signed_relay_json(context, command.path, serialize_usage_query_params(params), command.command);
}

}  // namespace commands::ai
