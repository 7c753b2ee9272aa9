#include "lib/reply.h"

#include "core/json/write.h"

namespace app_lib {

std::string reply_json(const json::Value& value) {
    return json::to_compact(value);
}
std::string reply_json(const std::string& text) {
    std::string out;
    // Most texts need no escapes: a large one (a whole file) then grows no copies on the way.
    out.reserve(text.size() + 2);
    json::write_string(out, text);
    return out;
}
std::string reply_json(double value) {
    std::string out;
    json::write_f64(out, value);
    return out;
}

}  // namespace app_lib
