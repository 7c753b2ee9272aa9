// The pilot server's JSON replies: a status and a compact JSON body, sent as "application/json".
#pragma once

#include <string>
#include <string_view>

namespace phone_pilot {

struct JsonReply {
    int status = 200;
    std::string body;
};

// The one shape of a refusal: {"error": message, "ok": false}.
JsonReply json_error_reply(int status, std::string_view message);

}  // namespace phone_pilot
