// The body of one invoke posted by a page in browser mode: {"cmd": text, "payload": any JSON, "bytes":
// true when the payload is an array of byte values, "parts": the texts it takes that came in parts}, or
// {"cmd": the command it is sent for, "part": one such part}. Read with the one strict reader (depth limit, UTF-8
// check, exact member types), so a bad body gets the reader's own reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "framework/types.h"

namespace fw::browser {

struct InvokeMessage {
    std::string cmd;
    Payload payload;
    // {"part": {...}}: a piece of a long text the page sends ahead of the call of `cmd` that takes it
    // (invoke_parts.h), in place of a call.
    std::optional<Json> part;
    // "parts": {"member": id}, the texts sent in parts that the call takes as members of its argument.
    std::optional<Json> parts;
};

// Errors read "invalid invoke body: {reason}".
Result<InvokeMessage> read_invoke_message(std::string_view body);

}  // namespace fw::browser
