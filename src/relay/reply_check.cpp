/*
 * Lets a successful relay response through and turns any other into one error text. The failed
 * reply is logged first, then its body is searched for the relay's own message, with an excerpt of
 * the body as the fallback. Both outcomes are built by format_relay_error and so share one shape.
 */
#include "relay/reply_check.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/log.h"
#include "core/text.h"
#include "relay/log_target.h"

namespace relay {
namespace {

constexpr std::size_t kShownCharacters = 500;

}  // namespace

std::string format_relay_error(std::uint16_t status, std::string_view message, const json::Value& reply) {
    // Status 403, message "denied" and trace_id " T1 " give "[403] denied", a line feed and
    // "售后编号：T1".
    std::string text = fmt::format("[{}] {}", status, message);
    if (reply.is_object()) {
        auto trace = reply.find("trace_id");
        if (trace != reply.end() && trace->is_string()) {
            auto trimmed = text::trim(trace->get_ref<const std::string&>());
            if (!trimmed.empty())
                text += fmt::format("\n售后编号：{}", trimmed);
        }
    }
    return text;
}

Result<http::Response> check_relay_response(http::Response response) {
    if (response.status >= 200 && response.status <= 299)
        return response;
    const auto status = static_cast<std::uint16_t>(response.status);
    std::string text = response.decoded_text();
    // What came back as it came (a gateway's HTML page included), for support: pages say it in plain words.
    LOG_WARN(kClientLogTarget, "relay at {} answered {}: {:?}", http::redact_url(response.effective_url), status,
             shown_error_body(text));
    if (auto parsed = json::parse(text); parsed && parsed->is_object()) {
        auto error = parsed->find("error");
        if (error != parsed->end() && error->is_string())
            return std::unexpected(format_relay_error(status, error->get_ref<const std::string&>(), *parsed));
    }
    // The null value is not an object, so this text never has a trace line.
    return std::unexpected(format_relay_error(status, shown_error_body(text), json::Value()));
}

// The result is a view into `body` unless that is empty, so the body must outlive it.
std::string_view shown_error_body(std::string_view body) {
    return body.empty() ? std::string_view("(empty body)") : text::first_characters(body, kShownCharacters);
}

}  // namespace relay
