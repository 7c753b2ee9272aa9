// The body of one invoke posted by a page in browser mode: {"cmd": text, "payload": any JSON, "bytes":
// true when the payload is an array of byte values}. Read with the one strict reader (depth limit, UTF-8
// check, exact member types), so a bad body gets the reader's own reason.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/types.h"

namespace fw::browser {

struct InvokeMessage {
    std::string cmd;
    Payload payload;
};

// Errors read "invalid invoke body: {reason}".
Result<InvokeMessage> read_invoke_message(std::string_view body);

}  // namespace fw::browser
