/*
 * Reads an image request, turns it into the relay payload and sends it once a generation context
 * is obtained.
 */
#include "commands/ai/image_generation.h"

#include "commands/ai/relay_generation.h"
#include "relay/image_call.h"

namespace commands::ai {

Result<GenerateRequestDto> read_generate_request(const json::Value& value) {
    return json::from_value<GenerateRequestDto>(value);
}

json::Value image_generation_payload(const GenerateRequestDto& request) {
    json::Value payload = json::to_value(request);
    // Must follow the serialization, which writes the model string unsplit; the request itself
    // stays unchanged.
    set_relay_model(payload, request.model);
    return payload;
}

Result<std::string> generate_image(const fw::AppHandle& app, const GenerateRequestDto& request) {
    auto context = TRY(generation_context(app, kImageLoginText));
    return relay::relay_generate_image(context, image_generation_payload(request));
}

}  // namespace commands::ai
