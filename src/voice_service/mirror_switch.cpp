/*
 * Turns a typed mirror address into an API address, posts a start or stop order to it and reduces
 * the answer to a short text. The power function runs these steps in a fixed order, and a rejected
 * address returns its error text before a request is built. Failures travel back as ready-to-show
 * text, and nothing is kept between calls.
 */
#include "voice_service/mirror_switch.h"

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/http_status.h"
#include "core/log.h"
#include "core/text.h"
#include "voice_service/log_target.h"

namespace voice_service {
namespace {

// The key ends with the opening quote of the value, so only a string written without a blank after
// the colon matches.
constexpr std::string_view kMessageKey = R"("msg":")";
constexpr std::size_t kQuotedCharacters = 160;
// Only a short message is taken from the reply; a larger body is not a switch's answer.
constexpr std::uint64_t kMaxReplyBytes = 1u << 20;

}  // namespace

Result<std::string> normalize_mirror_base_url(std::string_view base_url) {
    std::string_view address = text::trim(base_url);
    while (address.ends_with('/'))
        address.remove_suffix(1);
    if (address.empty())
        return std::unexpected(std::string("先填镜像地址并「测试连接」"));
    if (!address.starts_with("http"))
        return std::unexpected(std::string("镜像地址要以 http(s):// 开头"));
    if (address.ends_with("/newapi"))
        return std::string(address);
    return fmt::format("{}/newapi", address);
}

std::string mirror_message(std::string_view body) {
    const auto key = body.find(kMessageKey);
    if (key == std::string_view::npos)
        return std::string(text::first_characters(body, kQuotedCharacters));
    // Without a closing quote find gives npos, and substr then takes the rest of the body.
    std::string_view message = body.substr(key + kMessageKey.size());
    return std::string(message.substr(0, message.find('"')));
}

Result<std::string> comfy_mirror_indextts_power(const std::string& base_url, bool on, std::chrono::milliseconds limit) {
    const std::string api = TRY(normalize_mirror_base_url(base_url));
    const std::string_view action = on ? "start" : "stop";
    const std::string url = fmt::format("{}/api/v1/services/indextts/{}", api, action);

    auto request = http::Request::post(url, "{}", "application/json");
    request.direct = true;
    request.timeouts.total = limit;
    request.max_body_bytes = kMaxReplyBytes;
    // Error replies get the same bound because their text is quoted in the failure message below.
    request.max_error_body_bytes = kMaxReplyBytes;
    auto response = http::Client().send(request);

    int status = 0;
    std::string body;
    if (response) {
        status = response->status;
        body = response->decoded_text();
    } else if (response.error().after_head()) {
        // The mirror answered; only its body could not be read, which leaves the body empty.
        status = response.error().reply_status;
    } else {
        return std::unexpected(fmt::format("连不上镜像统一 API（{}）：{}", url, response.error().message));
    }

    if (status < 200 || status >= 300)
        return std::unexpected(fmt::format("镜像服务返回 HTTP {}: {}", http::status_text(status),
                                           text::first_characters(body, kQuotedCharacters)));
    std::string message = mirror_message(body);
    LOG_INFO(kLogTarget, "mirror indextts {}: {}", action, message);
    return message;
}

}  // namespace voice_service
