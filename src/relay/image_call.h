// The relay's image generation: one signed request whose reply names the image.
#pragma once

#include <string>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// Sends the payload with `action` set to "generate_image" (a null payload becomes {"action": ...}) to
// "/api/relay/generate/image" and returns the first text among the reply's `url`, `image_url` and `data`
// (an empty text counts). Texts: the signed road's ("generate_image request: {e}", the reply check,
// "parse generate_image response: {e}") and "missing image url in response: {reply as compact JSON}".
Result<std::string> relay_generate_image(const RelayContext& context, const json::Value& payload);

}  // namespace relay
