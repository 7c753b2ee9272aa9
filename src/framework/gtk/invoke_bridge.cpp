#include "framework/gtk/invoke_bridge.h"

#include <openssl/crypto.h>

#include "core/json/parse.h"
#include "core/log.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/log_target.h"
#include "framework/gtk/webview_window.h"

namespace fw::gtk {
namespace {

constexpr const char* kChannel = "tarnis";
// From this size on a reply reaches the page as a value, not as its text.
constexpr size_t kLargeReply = 64 * 1024;

// The page's value of a reply: its JSON text as a string for the page to parse, or, for a large reply,
// the value itself, made by the engine's JSON reader and handed over inside a one-element array (so the
// page tells it from a text). Making a string of 50 MB of text takes the engine about 250 ms, its JSON
// reader about 70 ms, and the page then has nothing left to parse.
GPtr<JSCValue> reply_value(JSCContext* context, const std::string& json) {
    if (json.size() >= kLargeReply) {
        if (GPtr<JSCValue> parsed(jsc_value_new_from_json(context, json.c_str())); parsed) {
            GPtr<JSCValue> holder(jsc_value_new_array(context, G_TYPE_NONE));
            jsc_value_object_set_property_at_index(holder.get(), 0, parsed.get());
            return holder;
        }
        // A text the engine cannot read goes as a text: the page reports what its own parse finds.
        jsc_context_clear_exception(context);
    }
    return GPtr<JSCValue>(jsc_value_new_string(context, json.c_str()));
}

// The page's pending call. Whatever happens to the command, the page gets one answer: a reply that was
// never sent is rejected when the last holder lets go.
class PendingReply {
  public:
    PendingReply(GtkBackend& backend, WebKitScriptMessageReply* reply, JSCContext* context)
        : backend_(backend), reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
    ~PendingReply() {
        if (!sent_)
            send({false, "\"the command ended without a reply\""});
        // WebKit objects are released on the main thread; at shutdown they are left to the process end.
        auto* reply = reply_;
        auto* context = context_.release();
        auto release = [reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (backend_.on_main_thread()) {
            release();
        } else {
            backend_.post(release);
        }
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(InvokeReply answer) {
        sent_ = true;
        auto* reply = reply_;
        JSCContext* context = context_.get();
        auto deliver = [reply, context, answer = std::move(answer)]() mutable {
            if (answer.ok) {
                GPtr<JSCValue> value = reply_value(context, answer.json);
                webkit_script_message_reply_return_value(reply, value.get());
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.json.c_str());
            }
        };
        if (backend_.on_main_thread()) {
            deliver();
        } else {
            // The reference travels with the task, so the reply object outlives it.
            webkit_script_message_reply_ref(reply);
            g_object_ref(context);
            auto held = std::shared_ptr<void>(nullptr, [reply, context](void*) {
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
            backend_.post([deliver = std::move(deliver), held]() mutable { deliver(); });
        }
    }

  private:
    GtkBackend& backend_;
    WebKitScriptMessageReply* reply_;
    GPtr<JSCContext> context_;
    bool sent_ = false;
};

bool holds_key(const Json& message, const std::string& key) {
    auto found = message.find("key");
    if (found == message.end() || !found->is_string())
        return false;
    const auto& sent = found->get_ref<const std::string&>();
    return !key.empty() && sent.size() == key.size() && CRYPTO_memcmp(sent.data(), key.data(), key.size()) == 0;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    GtkBackend& backend = *window->backend;
    auto pending = std::make_shared<PendingReply>(backend, reply, jsc_value_get_context(value));
    Responder responder([pending](InvokeReply answer) { pending->send(std::move(answer)); });

    Json message;
    if (jsc_value_is_string(value)) {
        GText text(jsc_value_to_string(value));
        if (auto parsed = json::parse(text.get()))
            message = std::move(*parsed);
    }
    // Only frames of our own origin hold the key. A frame of another origin makes its calls by the ipc
    // scheme, where WebKit names its origin; a message without the key proves no origin, and no grant
    // admits it.
    const bool own_frame = holds_key(message, window->own_frame_key);
    // A text a page sends in parts belongs to that page: its window, and whether it proved our origin.
    const std::string owner = window->label + (own_frame ? "\nlocal" : "\nremote");
    if (message.is_object() && message.contains("part")) {
        auto added = backend.invoke_parts().add(owner, message["part"]);
        if (added)
            responder.resolve("null");
        else
            responder.reject_text(added.error());
        return TRUE;
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        responder.reject_text("invalid invoke message: expected {\"cmd\": ...}");
        return TRUE;
    }
    Payload payload;
    Json& body = message["payload"];
    if (message.value("bytes", false) && body.is_array()) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(body.size());
        for (const auto& number : body) {
            if (!number.is_number_integer() || number.get<int64_t>() < 0 || number.get<int64_t>() > 255) {
                responder.reject_text("invalid invoke message: bytes must be numbers from 0 to 255");
                return TRUE;
            }
            bytes.push_back(number.get<std::uint8_t>());
        }
        payload.value = std::move(bytes);
    } else {
        payload.value = body.is_null() ? Json::object() : std::move(body);
    }
    if (message.contains("parts")) {
        auto filled = backend.invoke_parts().fill(owner, message["parts"], payload);
        if (!filled) {
            responder.reject_text(filled.error());
            return TRUE;
        }
    }

    Origin origin = own_frame ? Origin::Local() : Origin::Remote({});
    Request request{message["cmd"].get<std::string>(),
                    std::move(payload),
                    Webview{window->label, window->label, std::move(origin)},
                    AppHandle(),
                    {},
                    responder};
    LOG_TRACE(kIpcLogTarget, "invoke {} from window `{}`", request.cmd, window->label);
    backend.core->on_invoke(std::move(request));
    return TRUE;
}

}  // namespace

void connect_invoke_bridge(WebKitUserContentManager* content, WebviewWindow* window) {
    g_signal_connect(content, "script-message-with-reply-received::tarnis", G_CALLBACK(on_message), window);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
}

}  // namespace fw::gtk
