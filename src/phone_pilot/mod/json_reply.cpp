/*
 * Builds refusals: the message is copied into a JSON object and serialised at once as compact
 * text.
 */
#include "phone_pilot/mod/json_reply.h"

#include "core/json/write.h"

namespace phone_pilot {

JsonReply json_error_reply(int status, std::string_view message) {
    json::Value body = {{"error", std::string(message)}, {"ok", false}};
    return {status, json::to_compact(body)};
}

}  // namespace phone_pilot
