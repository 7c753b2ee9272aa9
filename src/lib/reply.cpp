#include "lib/reply.h"

namespace app_lib {

std::string reply_json(const json::Value& value) {
    return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}
std::string reply_json(const std::string& text) {
    return reply_json(json::Value(text));
}
std::string reply_json(double value) {
    return reply_json(json::Value(value));
}

}  // namespace app_lib
