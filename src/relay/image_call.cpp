/*
 * Sends an image request through the signed channel and returns the first text member found that
 * can hold the image.
 */
#include "relay/image_call.h"

#include "core/json/write.h"
#include "relay/channel_signed.h"

namespace relay {

Result<std::string> relay_generate_image(const RelayContext& context, const json::Value& payload) {
    json::Value request = payload;
    // Works on a copy. Other kinds of payload, such as an array, are sent without an action.
    if (request.is_object() || request.is_null())
        request["action"] = "generate_image";
    auto reply = TRY(signed_relay_json(context, "/api/relay/generate/image", request, "generate_image"));
    // The order is the priority when several are present.
    for (const char* key : {"url", "image_url", "data"}) {
        if (const std::string* text = json::text_member(reply, key))
            return *text;
    }
    return std::unexpected("missing image url in response: " + json::to_compact(reply));
}

}  // namespace relay
