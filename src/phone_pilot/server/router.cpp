#include "phone_pilot/server/router.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/json/parse.h"
#include "phone_pilot/server/page.h"
#include "phone_pilot/server/pairing.h"
#include "phone_pilot/server/routes.h"
#include "phone_pilot/server/stream.h"

namespace phone_pilot {

namespace {

using State = std::shared_ptr<PhonePilotState>;

const http::Headers kPlainText = {{"Content-Type", "text/plain; charset=utf-8"}};

void send(http::Exchange& exchange, const JsonReply& reply) {
    (void)exchange.reply(reply.status, {{"Content-Type", "application/json"}}, reply.body);
}

void send_text(http::Exchange& exchange, int status, std::string_view text) {
    (void)exchange.reply(status, kPlainText, text);
}

// "application/json", or any "application/…+json", parameters allowed, letters in any case.
bool is_json_content_type(const std::optional<std::string>& header) {
    if (!header)
        return false;
    std::string type = header->substr(0, header->find(';'));
    type.erase(0, type.find_first_not_of(" \t"));
    type.erase(type.find_last_not_of(" \t") + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::string_view kPrefix = "application/";
    if (!type.starts_with(kPrefix))
        return false;
    std::string_view subtype = std::string_view(type).substr(kPrefix.size());
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

// Reads the body as the record, or answers the refusal itself: 415 for another content type (looked at
// before the body is read), 413 from the server for a body over the limit, 400 for a body not received or
// not JSON, 422 for JSON that is not the record.
template <class T>
std::optional<T> read_json_body(http::Exchange& exchange) {
    if (!is_json_content_type(exchange.request().headers.get("Content-Type"))) {
        send_text(exchange, 415, "Expected request with `Content-Type: application/json`");
        return std::nullopt;
    }
    auto body = exchange.read_body();
    if (!body) {
        // Over the limit the server has answered already; this reply then goes nowhere.
        send_text(exchange, 400, "Failed to buffer the request body: " + body.error());
        return std::nullopt;
    }
    if (auto parsed = json::parse(*body); !parsed) {
        send_text(exchange, 400, "Failed to parse the request body as JSON: " + parsed.error());
        return std::nullopt;
    }
    auto record = json::from_text<T>(*body);
    if (!record) {
        send_text(exchange, 422, "Failed to deserialize the JSON body into the target type: " + record.error());
        return std::nullopt;
    }
    return std::move(*record);
}

void serve_page(http::Exchange& exchange) {
    (void)exchange.reply(200, {{"Content-Type", "text/html; charset=utf-8"}}, phone_control_page());
}

void serve_health(http::Exchange& exchange) {
    send(exchange, {200, R"({"ok":true})"});
}

void serve_stream(const State& state, http::Exchange& exchange) {
    auto stream = stream_preview(state, exchange.request().query());
    if (!stream) {
        send_text(exchange, 400, "Failed to deserialize query string: " + stream.error());
        return;
    }
    http::Headers head = {{"Content-Type", std::string(kStreamContentType)},
                          {"Cache-Control", std::string(kStreamCacheControl)},
                          {"Connection", std::string(kStreamConnection)}};
    if (!exchange.begin_stream(200, head))
        return;
    if (exchange.request().method == "HEAD") {
        (void)exchange.finish();
        return;
    }
    // An idle stream waits for previews, not for the connection: the watch ends the wait when the phone
    // goes away or the server closes the connection.
    PreviewStream& open = **stream;
    auto watch = exchange.watch_hangup([&open] { open.cancel(); });
    while (auto part = open.next_preview_part()) {
        if (!exchange.write(*part))
            return;
    }
    (void)exchange.finish();
}

struct Route {
    std::string_view method;
    std::string_view path;
    void (*serve)(const State&, http::Exchange&);
};

const Route kRoutes[] = {
    {"GET", "/", [](const State&, http::Exchange& e) { serve_page(e); }},
    {"GET", "/api/health", [](const State&, http::Exchange& e) { serve_health(e); }},
    {"GET", "/api/state", [](const State& s, http::Exchange& e) { send(e, phone_state(*s)); }},
    {"POST", "/api/frame",
     [](const State& s, http::Exchange& e) {
         if (auto frame = read_json_body<FrameIn>(e))
             send(e, post_frame(*s, *frame));
     }},
    {"POST", "/api/recording",
     [](const State& s, http::Exchange& e) {
         if (auto action = read_json_body<RecordingActionIn>(e))
             send(e, post_recording_action(*s, *action));
     }},
    {"POST", "/api/reset",
     [](const State& s, http::Exchange& e) {
         auto body = e.read_body();  // any content type; dropped unread
         if (!body) {
             send_text(e, 400, "Failed to buffer the request body: " + body.error());
             return;
         }
         send(e, post_reset(*s));
     }},
    {"GET", "/stream", serve_stream},
};

bool method_matches(std::string_view route_method, std::string_view method) {
    return route_method == method || (route_method == "GET" && method == "HEAD");
}

void handle(const State& state, http::Exchange& exchange) {
    const auto& request = exchange.request();
    std::string path = request.path();
    // The page is everybody's; every other path needs the current token.
    auto presented = extract_pairing_token(request.target, request.headers);
    bool paired = presented && pairing_token_matches(*state, *presented);
    if (!paired && path != "/") {
        send(exchange, json_error_reply(403, kPairingRefusal));
        return;
    }
    // The paired phone's connection, its first page load included, keeps its place however many clients
    // without the token crowd in.
    if (paired)
        exchange.trust_connection();
    const Route* known = nullptr;
    for (const auto& route : kRoutes) {
        if (route.path != path)
            continue;
        known = &route;
        if (method_matches(route.method, request.method)) {
            route.serve(state, exchange);
            return;
        }
    }
    if (!known) {
        (void)exchange.reply(404, {}, "");
        return;
    }
    std::string allow = known->method == "GET" ? "GET,HEAD" : std::string(known->method);
    (void)exchange.reply(405, {{"Allow", allow}}, "");
}

}  // namespace

http::Handler build_phone_pilot_router(std::shared_ptr<PhonePilotState> state) {
    return [state = std::move(state)](http::Exchange& exchange) { handle(state, exchange); };
}

}  // namespace phone_pilot
