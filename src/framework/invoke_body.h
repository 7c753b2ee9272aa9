// The argument of an invoke that came as a request body (the ipc scheme), by its content type:
// - "application/octet-stream": raw bytes;
// - kJsonWithBytesType: a JSON object whose byte members travel as bytes. The body is a JSON text
//   {"args": {the other members}, "bytes": [[name, length], ...]}, a newline, then the bytes of each
//   named member in that order; each becomes a binary value of the argument, which byte readers take
//   as they take an array of numbers;
// - anything else: a JSON text (an empty body or null is an empty object).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/types.h"

namespace fw {

inline constexpr std::string_view kJsonWithBytesType = "application/x-tarnis-json-bytes";

Result<Payload> invoke_payload_from_body(std::string body, std::string_view content_type);

}  // namespace fw
