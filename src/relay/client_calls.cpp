#include "relay/client_calls.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "relay/reply_check.h"

namespace relay {

std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

Result<http::Response> post_relay_json(const RelayClientContext& context, std::string_view path,
                                       const json::Value& body, std::string_view name) {
    auto request =
        http::Request::post(context.server_url + std::string(path), json::to_compact(body), "application/json");
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    auto response = context.send(std::move(request));
    if (!response)
        return std::unexpected(fmt::format("{} request: {}", name, response.error().message));
    return std::move(*response);
}

Result<std::vector<std::string>> get_public_models(const RelayClientContext& context, std::string_view model_type) {
    auto request =
        http::Request::get(fmt::format("{}/api/relay/public/models?type={}", context.server_url, model_type));
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    auto sent = context.send(std::move(request));
    if (!sent)
        return std::unexpected(fmt::format("get_public_models request: {}", sent.error().message));
    auto response = TRY(check_relay_response(std::move(*sent)));
    auto reply = TRY(map_error(json::parse(response.text()), prefix("parse get_public_models response: ")));
    std::vector<std::string> models;
    if (reply.is_object()) {
        auto list = reply.find("models");
        if (list != reply.end() && list->is_array()) {
            for (const auto& element : *list) {
                if (element.is_string())
                    models.push_back(element.get<std::string>());
            }
        }
    }
    return models;
}

}  // namespace relay
