/*
 * Sets up the WebKit context and answers the requests of its own schemes. A handler for "app" or
 * "asset" copies what it needs from the request on the main thread, a worker computes the response
 * and opens its stream, and the finished answer is posted back to the main thread, where WebKit is
 * told. The "ipc" scheme has its own handler but ends in the same answer_scheme_request. The
 * origin helpers decide how far a page or frame is trusted, from its address or its request
 * fields.
 */
#include "framework/gtk/web_context.h"

#include "core/hex.h"
#include "core/log.h"
#include "core/random.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/ipc_scheme.h"
#include "framework/gtk/log_target.h"
#include "framework/schemes/app_scheme.h"
#include "framework/schemes/asset_scheme.h"

namespace fw::gtk {
namespace {

// Memory answers hand their bytes to GLib without a copy; GLib frees them with the holder.
GPtr<GInputStream> memory_stream(std::string body) {
    // The string moves to the heap before its data pointer is taken: a short string keeps its
    // bytes inside the object, so a pointer taken earlier would miss them.
    auto holder = std::make_unique<std::string>(std::move(body));
    auto* data = holder->data();
    auto size = holder->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        data, size, [](gpointer owned) { std::unique_ptr<std::string> text(static_cast<std::string*>(owned)); },
        holder.release());
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so ours can go.
    g_bytes_unref(bytes);
    return stream;
}

// A response ready to send: `length` is the number of bytes announced to WebKit, which for a file
// is the requested part and not the file's size.
struct PreparedResponse {
    SchemeResponse response;
    GPtr<GInputStream> stream;
    gint64 length = 0;
};

// Turns a response into a stream; on a worker thread, since opening a file may block.
PreparedResponse prepare(SchemeResponse response) {
    PreparedResponse prepared;
    if (response.file) {
        GPtr<GFile> file(g_file_new_for_path(response.file->path.c_str()));
        GError* raw_error = nullptr;
        prepared.stream.reset(G_INPUT_STREAM(g_file_read(file.get(), nullptr, &raw_error)));
        // A part of a file starts at its offset: offset 1000 and length 500 seek to 1000 and
        // announce 500 bytes. A failed seek drops the stream, so it ends in the same 404 as a
        // failed open.
        if (prepared.stream && response.file->offset > 0 &&
            !g_seekable_seek(G_SEEKABLE(prepared.stream.get()), static_cast<goffset>(response.file->offset), G_SEEK_SET,
                             nullptr, &raw_error))
            prepared.stream.reset();
        GErrorPtr error(raw_error);
        if (!prepared.stream) {
            // Logged before the response is replaced, since the path lives in it.
            LOG_ERROR(kLogTarget, "cannot open {}: {}", response.file->path.string(), error ? error->message : "?");
            response = SchemeResponse{};
            response.status = 404;
        } else {
            prepared.length = static_cast<gint64>(response.file->length);
        }
    }
    // Also reached after a file failed: the fresh 404 has an empty body, so the request still gets
    // a stream, of length 0.
    if (!prepared.stream) {
        prepared.length = static_cast<gint64>(response.body.size());
        prepared.stream = memory_stream(std::move(response.body));
    }
    prepared.response = std::move(response);
    return prepared;
}

// Runs on the main thread, posted there by answer_scheme_request.
void finish(WebKitURISchemeRequest* request, PreparedResponse prepared) {
    GPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(prepared.stream.get(), prepared.length));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(prepared.response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : prepared.response.headers) {
        // WebKit keeps the content type apart from the other headers, so it is set there and also
        // sent as a header.
        if (name == "Content-Type")
            webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Serves a request on a worker thread and finishes it on the main thread.
void serve_off_main(GtkBackend& backend, AppCore& core, WebKitURISchemeRequest* request,
                    std::function<SchemeResponse()> serve) {
    // Shared, because the request's holder can only be moved, while the task that captures it has
    // to stay copyable.
    auto held = std::make_shared<MainPtr<WebKitURISchemeRequest>>(retain_on_main(backend, request));
    core.runtime.spawn([&backend, held, serve = std::move(serve)] {
        SchemeResponse response;
        // A throw must still lead to an answer, or the page would wait for it; the half-made
        // response is replaced by an empty 500.
        try {
            response = serve();
        } catch (const std::exception& e) {
            LOG_ERROR(kLogTarget, "a scheme request ended abnormally: {}", e.what());
            response = SchemeResponse{};
            response.status = 500;
        } catch (...) {
            LOG_ERROR(kLogTarget, "a scheme request ended abnormally");
            response = SchemeResponse{};
            response.status = 500;
        }
        answer_scheme_request(backend, std::move(*held), std::move(response));
    });
}

// The address of the page in the view, which need not be that of the frame that asked; null when
// the request has no view.
const char* view_uri(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    return view ? webkit_web_view_get_uri(view) : nullptr;
}

}  // namespace

// The stream is prepared on the calling thread and only the finish is posted, so a response with a
// file belongs on a worker. The posted task holds the request until it has been answered.
void answer_scheme_request(GtkBackend& backend, MainPtr<WebKitURISchemeRequest> request, SchemeResponse response) {
    auto held = std::make_shared<MainPtr<WebKitURISchemeRequest>>(std::move(request));
    auto prepared = std::make_shared<PreparedResponse>(prepare(std::move(response)));
    backend.post([held, prepared] { finish(held->get(), std::move(*prepared)); });
}

std::string page_origin(const char* page_uri) {
    if (!page_uri)
        return "null";
    std::string_view uri(page_uri);
    size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos)
        return "null";
    size_t host_end = uri.find_first_of("/?#", scheme_end + 3);
    return std::string(uri.substr(0, host_end));
}

bool is_local_page(const char* page_uri) {
    if (!page_uri)
        return false;
    std::string_view uri(page_uri);
    // A matching prefix is not enough, as a longer host name could begin with our origin; the
    // character after it must end the host.
    return uri == kAppOrigin ||
           (uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
            (uri[kAppOrigin.size()] == '/' || uri[kAppOrigin.size()] == '?' || uri[kAppOrigin.size()] == '#'));
}

Origin frame_origin(std::string_view origin_field, const char* referer) {
    if (origin_field == kAppOrigin)
        return Origin::Local();
    if (referer && page_origin(referer) == origin_field)
        return Origin::Remote(referer);
    return Origin::Remote(std::string(origin_field) + "/");
}

WebContext::~WebContext() = default;

// The key is 32 random bytes as 64 hex digits, new for each context. The asset scope is filled
// before the body runs, since the media server starts with it.
WebContext::WebContext(GtkBackend& backend, AppCore& core)
    : backend_(backend),
      core_(core),
      asset_scope_(core.context->config.asset_scope, {}, core.paths),
      own_frame_key_(hex_encode(core::random_bytes(32))),
      ipc_(std::make_unique<IpcScheme>(backend, core)) {
    // Going without the media server is not fatal: the error is logged and the rest of the context
    // is built.
    if (auto started = MediaServer::start(asset_scope_))
        media_ = std::move(*started);
    else
        LOG_ERROR(kLogTarget, "no media server, so video and audio will not play: {}", started.error());
    GPtr<WebKitWebsiteDataManager> data;
    if (backend.options().ephemeral_storage) {
        data.reset(webkit_website_data_manager_new_ephemeral());
    } else {
        auto base = (core.paths.app_local_data / "webview").string();
        data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                   base.c_str(), nullptr));
    }
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // The handlers get raw pointers with no destroy notice, so this object must stay at its
    // address and outlive the requests made to it.
    webkit_web_context_register_uri_scheme(context_.get(), "app", on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_.get(), "asset", on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_.get(), "ipc", IpcScheme::on_request, ipc_.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Secure keeps these schemes from being blocked as mixed content; CORS-enabled lets pages of
    // one origin send requests to another.
    for (const char* scheme : {"app", "asset", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

void WebContext::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebContext*>(data);
    std::string url = webkit_uri_scheme_request_get_uri(request);
    std::string origin = page_origin(view_uri(request));
    auto files = self->core_.context->files;
    auto csp = self->core_.context->config.csp;
    // All captures are copies, since the worker may run after this handler has returned.
    serve_off_main(self->backend_, self->core_, request, [url, origin, files, csp] {
        if (!files) {
            SchemeResponse missing;
            missing.status = 404;
            return missing;
        }
        return serve_app_request(url, origin, *files, csp);
    });
}

void WebContext::on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebContext*>(data);
    std::string url = webkit_uri_scheme_request_get_uri(request);
    // Judged here because the view may only be asked on the main thread.
    bool local = is_local_page(view_uri(request));
    std::optional<std::string> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Range"))
            range = value;
    }
    serve_off_main(self->backend_, self->core_, request, [scope = self->asset_scope_, url, local, range] {
        // The view is made inside the task so that it points into the task's own copy of the
        // range, not into a local of the handler.
        std::optional<std::string_view> range_view;
        if (range)
            range_view = *range;
        return serve_asset_request({url, range_view, local}, scope);
    });
}

}  // namespace fw::gtk
