#include "framework/gtk/ipc_scheme.h"

#include <fmt/format.h>

#include "core/json/write.h"
#include "core/log.h"
#include "core/text.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/log_target.h"
#include "framework/gtk/web_context.h"
#include "framework/gtk/webview_window.h"
#include "framework/invoke_body.h"
#include "framework/invoke_parts.h"

namespace fw::gtk {

namespace {

constexpr std::string_view kInvokePath = "/invoke/";

SchemeResponse json_response(int status, std::string json_text, const std::string& origin) {
    SchemeResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json");
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.body = std::move(json_text);
    return response;
}

SchemeResponse reply_response(InvokeReply reply, const std::string& origin) {
    return json_response(reply.ok ? 200 : 400, std::move(reply.json), origin);
}

SchemeResponse refusal(int status, std::string_view message, const std::string& origin) {
    return json_response(status, json::to_compact(Json(std::string(message))), origin);
}

// The largest body an invoke carries: the base64 of the largest file the window carries to a command, with
// room for the members beside it (a frame of another origin sends its long texts whole, by this road).
constexpr std::uint64_t kLargestBody = kWindowParts.text_bytes() + (1u << 20);

// The whole request body, refused once it is larger than kLargestBody; read on a worker thread, since it
// may be tens of megabytes.
Result<std::string> read_all(GInputStream* stream) {
    std::string body;
    if (!stream)
        return body;
    constexpr size_t kChunk = 1 << 20;
    for (;;) {
        size_t used = body.size();
        if (used > kLargestBody) {
            return std::unexpected(
                fmt::format("invalid invoke body: larger than the window carries ({} MiB)", kLargestBody >> 20));
        }
        body.resize(used + kChunk);
        GError* raw_error = nullptr;
        gssize got = g_input_stream_read(stream, body.data() + used, kChunk, nullptr, &raw_error);
        GErrorPtr error(raw_error);
        if (got < 0)
            return std::unexpected(std::string(error ? error->message : "cannot read the request body"));
        body.resize(used + static_cast<size_t>(got));
        if (got == 0)
            return body;
    }
}

// The request's one answer: a command that lets its call go without replying is rejected when the last
// holder lets go, as on the script-message road.
class PendingAnswer {
  public:
    PendingAnswer(GtkBackend& backend, WebKitURISchemeRequest* request, std::string origin)
        : backend_(backend), request_(retain_on_main(backend, request)), origin_(std::move(origin)) {}
    ~PendingAnswer() {
        if (request_)
            send({false, "\"the command ended without a reply\""});
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void send(InvokeReply reply) { send(reply_response(std::move(reply), origin_)); }
    void send(SchemeResponse response) {
        if (request_)
            answer_scheme_request(backend_, std::move(request_), std::move(response));
    }

  private:
    GtkBackend& backend_;
    MainPtr<WebKitURISchemeRequest> request_;
    std::string origin_;
};

// Reads and parses the body on a worker thread, then hands the call to the application on the main
// thread, where it sees every invoke whichever road it came by.
void start_invoke(GtkBackend& backend, AppCore& core, std::shared_ptr<PendingAnswer> answer,
                  WebKitURISchemeRequest* request, Webview webview, std::string cmd) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    std::string content_type = type ? type : "";
    // WebKit's stream: read on the worker, let go on the main thread.
    auto body = std::make_shared<MainPtr<GInputStream>>(webkit_uri_scheme_request_get_http_body(request),
                                                        UnrefOnMain{&backend});
    core.runtime.spawn([&backend, &core, answer, body, content_type = std::move(content_type), cmd = std::move(cmd),
                        webview = std::move(webview)] {
        Responder responder([answer](InvokeReply reply) { answer->send(std::move(reply)); });
        guard_call(responder, cmd, [&] {
            auto text = read_all(body->get());
            Result<Payload> payload =
                text ? invoke_payload_from_body(std::move(*text), content_type) : std::unexpected(text.error());
            if (!payload)
                return responder.reject_text(payload.error());
            auto call =
                std::make_shared<Request>(Request{cmd, std::move(*payload), webview, AppHandle(), {}, responder});
            backend.post([&core, call] {
                LOG_TRACE(kIpcLogTarget, "invoke {} from window `{}` by the ipc scheme", call->cmd,
                          call->webview.label);
                core.on_invoke(std::move(*call));
            });
        });
    });
}

}  // namespace

IpcScheme::IpcScheme(GtkBackend& backend, AppCore& core) : backend_(backend), core_(core) {}

IpcScheme::~IpcScheme() = default;

void IpcScheme::on_request(WebKitURISchemeRequest* request, gpointer data) {
    try {
        static_cast<IpcScheme*>(data)->take_request(request);
    } catch (const std::exception& e) {
        // The request is answered by its pending answer as it goes: "the command ended without a reply".
        LOG_ERROR(kIpcLogTarget, "an ipc scheme request ended abnormally: {}", e.what());
    } catch (...) {
        LOG_ERROR(kIpcLogTarget, "an ipc scheme request ended abnormally");
    }
}

void IpcScheme::take_request(WebKitURISchemeRequest* request) {
    auto* self = this;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_field = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    std::string origin = origin_field ? origin_field : "null";
    auto answer = std::make_shared<PendingAnswer>(self->backend_, request, origin);

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
        // The preflight: each call is judged by its origin when it comes.
        SchemeResponse preflight;
        preflight.status = 204;
        preflight.headers = {{"Access-Control-Allow-Origin", origin},
                             {"Access-Control-Allow-Methods", "POST"},
                             {"Access-Control-Allow-Headers", "Content-Type"}};
        answer->send(std::move(preflight));
        return;
    }
    // A call comes by fetch, which always names its origin; a navigation here does not.
    if (!origin_field || !method || std::string_view(method) != "POST") {
        answer->send(refusal(403, "an invoke is a POST that names its origin", origin));
        return;
    }
    WebviewWindow* window = view ? self->backend_.find_view(view) : nullptr;
    if (!window) {
        answer->send(refusal(404, "no window made this request", origin));
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (!path.starts_with(kInvokePath) || path.size() == kInvokePath.size()) {
        answer->send(refusal(404, "invalid invoke address: expected /invoke/<command>", origin));
        return;
    }
    Webview caller{window->label, window->label, frame_origin(origin_field, referer)};
    std::string cmd = text::percent_decode(path.substr(kInvokePath.size()));
    // Judged before a byte of the body is read: a caller no grant admits costs nothing.
    if (auto refused = self->core_.refusal(caller, cmd)) {
        answer->send(InvokeReply{false, json::to_compact(Json(*refused))});
        return;
    }
    start_invoke(self->backend_, self->core_, std::move(answer), request, std::move(caller), std::move(cmd));
}

}  // namespace fw::gtk
