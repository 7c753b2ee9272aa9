#include "relay/client_calls.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log.h"
#include "relay/log_target.h"
#include "relay/reply_check.h"

namespace relay {

namespace {

std::string default_parse_prefix(std::string_view name) {
    return fmt::format("parse {} response: ", name);
}

// The reply of a sent request, or its failure text: a body that breaks off after a successful head reads as
// the parse text (the relay took the request, only its answer was lost), anything else as the request text.
// The failure's kind and the client's own words go to the log: pages say it in plain words.
Result<http::Response> relay_reply(http::HttpResult<http::Response> response, std::string_view name,
                                   std::string_view parse_prefix, std::string_view url) {
    if (response)
        return std::move(*response);
    const http::Error& error = response.error();
    // A call stopped on purpose (cancelled, or its reader had what it wanted) is no fault of the road.
    if (error.kind != http::ErrorKind::Aborted) {
        LOG_WARN(kClientLogTarget, "relay {} at {}: {} ({}, reply status {})", name, http::redact_url(url),
                 error.message, http::error_kind_name(error.kind), error.reply_status);
    }
    // A reply over the caller's size limit was sent all the same: its answer is what failed.
    if (error.after_success_head() || error.kind == http::ErrorKind::TooLarge) {
        std::string lead = parse_prefix.empty() ? default_parse_prefix(name) : std::string(parse_prefix);
        return std::unexpected(lead + error.message);
    }
    return std::unexpected(fmt::format("{} request: {}", name, error.message));
}

http::Request json_request(std::string method, std::string url, const json::Value& body) {
    auto request = http::Request::post(std::move(url), json::to_compact(body), "application/json");
    request.method = std::move(method);
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    return request;
}

}  // namespace

Result<http::Response> post_json(const http::Client& client, std::string url, const json::Value& body,
                                 std::string_view name, std::string_view parse_prefix) {
    auto request = json_request("POST", std::move(url), body);
    return relay_reply(client.send(request), name, parse_prefix, request.url);
}

Result<http::Response> post_relay_json(const RelayClientContext& context, std::string_view path,
                                       const json::Value& body, std::string_view name, std::string_view parse_prefix,
                                       const http::Headers& headers) {
    auto request = json_request("POST", context.server_url + std::string(path), body);
    for (const auto& field : headers.fields())
        request.headers.set(field.name, field.value);
    // Through the context, so its overall time limit (when it has one) applies.
    const std::string url = request.url;
    return relay_reply(context.send(std::move(request)), name, parse_prefix, url);
}

Result<http::Response> get_relay_with_json(const RelayClientContext& context, std::string_view path_and_query,
                                           const json::Value& body, std::string_view name,
                                           std::optional<std::uint64_t> max_body_bytes) {
    auto request = json_request("GET", context.server_url + std::string(path_and_query), body);
    request.max_body_bytes = max_body_bytes;
    const std::string url = request.url;
    return relay_reply(context.send(std::move(request)), name, {}, url);
}

Result<http::Response> get_relay(const RelayClientContext& context, std::string_view path_and_query,
                                 std::string_view name, std::string_view parse_prefix) {
    auto request = http::Request::get(context.server_url + std::string(path_and_query));
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    const std::string url = request.url;
    return relay_reply(context.send(std::move(request)), name, parse_prefix, url);
}

Result<json::Value> parse_relay_reply(const http::Response& response, std::string_view name) {
    return map_error(json::parse(response.text()), prefix(default_parse_prefix(name)));
}

Result<json::Value> get_relay_json(const RelayClientContext& context, std::string_view path_and_query,
                                   std::string_view name) {
    auto sent = TRY(get_relay(context, path_and_query, name));
    auto response = TRY(check_relay_response(std::move(sent)));
    return parse_relay_reply(response, name);
}

Result<std::vector<std::string>> get_public_models(const RelayClientContext& context, std::string_view model_type) {
    auto reply =
        TRY(get_relay_json(context, fmt::format("/api/relay/public/models?type={}", model_type), "get_public_models"));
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
