#include "framework/gtk/invoke_bridge.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <cstring>
#include <utility>

#include "core/json/parse.h"
#include "core/log.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/log_target.h"
#include "framework/gtk/webview_window.h"

namespace fw::gtk {
namespace {

constexpr const char* kChannel = "tarnis";
// What a value's text starts with; a refusal's text is the rejection's JSON text, which never does.
constexpr char kValueMark = '=';

// The page's pending call. Whatever happens to the command, the page gets one answer: a reply that was
// never sent is rejected when the last holder lets go.
//
// Every answer, a value too, reaches the page as text on the reply's error road: a value as kValueMark
// and its JSON text, a refusal as its JSON text (the page API tells them apart). A reply made after the
// message's handler returned hands the engine no JS value of ours and keeps no JS context: the engine
// drops its idle shared context after about 10 s, and a value made in (and our last release of) the
// dropped context corrupts the engine's heap. Text makes no JS value on our side, whenever the command
// answers, and is the faster road too: a 50 MB reply reaches the page in about 400 ms, where made a value
// here by the engine's JSON reader it took about 600 ms. Every WebKit object is released on the main thread.
class PendingReply {
  public:
    PendingReply(GtkBackend& backend, WebKitScriptMessageReply* reply)
        : backend_(backend), reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() {
        if (reply_)
            send({false, "\"the command ended without a reply\""});
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Called once, from any thread (the responder is one-shot); the reply's reference goes with the answer.
    void send(InvokeReply answer) {
        auto* reply = std::exchange(reply_, nullptr);
        if (answer.ok)
            answer.json.insert(answer.json.begin(), kValueMark);
        backend_.release_on_main([reply, text = std::move(answer.json)] {
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            webkit_script_message_reply_unref(reply);
        });
    }

  private:
    GtkBackend& backend_;
    WebKitScriptMessageReply* reply_;
};

bool holds_key(const Json& message, const std::string& key) {
    auto found = message.find("key");
    if (found == message.end() || !found->is_string())
        return false;
    const auto& sent = found->get_ref<const std::string&>();
    return !key.empty() && sent.size() == key.size() && CRYPTO_memcmp(sent.data(), key.data(), key.size()) == 0;
}

// A message that does not end with the key is at most this many characters: enough for a call's name and
// a small argument, which is all a page that proves no origin gets a reply to (no grant admits it).
constexpr std::size_t kKeylessMessageLength = 64 * 1024;

struct ScriptMessage {
    Json json;
    // It holds the key: a frame of our own origin sent it.
    bool own_frame = false;
};

// The message a page posted, read only once it is known to be worth reading. The page API writes the key
// as the message's last member, so its last characters say whether it holds the key before the text is
// copied out of the engine or parsed; a message without the key larger than the bound is refused unread.
Result<ScriptMessage> read_message(JSCValue* value, const std::string& key) {
    ScriptMessage message;
    if (!jsc_value_is_string(value))
        return message;
    GPtr<JSCValue> length_value(jsc_value_object_get_property(value, "length"));
    const double length = jsc_value_to_double(length_value.get());
    const std::string ending = "\"key\":\"" + key + "\"}";
    bool ends_with_key = false;
    if (!key.empty() && length >= static_cast<double>(ending.size())) {
        GPtr<JSCValue> tail(
            jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, -static_cast<int>(ending.size()), G_TYPE_NONE));
        GText tail_text(tail ? jsc_value_to_string(tail.get()) : nullptr);
        ends_with_key = tail_text && std::strlen(tail_text.get()) == ending.size() &&
                        CRYPTO_memcmp(tail_text.get(), ending.data(), ending.size()) == 0;
    }
    if (!ends_with_key && length > static_cast<double>(kKeylessMessageLength)) {
        return std::unexpected(fmt::format("invalid invoke message: a message without the key is at most {} KiB",
                                           kKeylessMessageLength / 1024));
    }
    GText text(jsc_value_to_string(value));
    if (auto parsed = json::parse(text.get()))
        message.json = std::move(*parsed);
    message.own_frame = ends_with_key && holds_key(message.json, key);
    return message;
}

// Reads the message and hands its call on; any message a frame can post, of any shape, is refused as
// what it is rather than read as something else.
void take_message(WebviewWindow* window, JSCValue* value, const Responder& responder) {
    GtkBackend& backend = *window->backend;
    auto read = read_message(value, window->own_frame_key);
    if (!read) {
        responder.reject_text(read.error());
        return;
    }
    Json& message = read->json;
    // Only frames of our own origin hold the key. A frame of another origin makes its calls by the ipc
    // scheme, where WebKit names its origin; a message without the key proves no origin, and no grant
    // admits it.
    Webview caller{window->label, window->label, read->own_frame ? Origin::Local() : Origin::Remote({})};
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        responder.reject_text("invalid invoke message: expected {\"cmd\": ...}");
        return;
    }
    const std::string cmd = message["cmd"].get<std::string>();
    // A text a page sends in parts belongs to that page and to the command it is sent for; the caller is
    // judged for that command before any of it is held, or before its texts are taken.
    if (message.contains("part") || message.contains("parts")) {
        if (auto refused = backend.core->refusal(caller, cmd)) {
            responder.reject_text(*refused);
            return;
        }
    }
    if (message.contains("part")) {
        auto added = backend.invoke_parts().add(window->label, cmd, message["part"]);
        if (added)
            responder.resolve("null");
        else
            responder.reject_text(added.error());
        return;
    }
    Payload payload;
    Json& body = message["payload"];
    const auto bytes_flag = message.find("bytes");
    const bool as_bytes = bytes_flag != message.end() && !bytes_flag->is_null();
    if (as_bytes && !bytes_flag->is_boolean()) {
        responder.reject_text("invalid invoke message: bytes must be true or false");
        return;
    }
    if (as_bytes && bytes_flag->get<bool>()) {
        if (!body.is_array()) {
            responder.reject_text("invalid invoke message: bytes must be numbers from 0 to 255");
            return;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(body.size());
        for (const auto& number : body) {
            if (!number.is_number_integer() || number.get<int64_t>() < 0 || number.get<int64_t>() > 255) {
                responder.reject_text("invalid invoke message: bytes must be numbers from 0 to 255");
                return;
            }
            bytes.push_back(number.get<std::uint8_t>());
        }
        payload.value = std::move(bytes);
    } else {
        payload.value = body.is_null() ? Json::object() : std::move(body);
    }
    if (message.contains("parts")) {
        auto filled = backend.invoke_parts().fill(window->label, cmd, message["parts"], payload);
        if (!filled) {
            responder.reject_text(filled.error());
            return;
        }
    }

    Request request{cmd, std::move(payload), std::move(caller), AppHandle(), {}, responder};
    LOG_TRACE(kIpcLogTarget, "invoke {} from window `{}`", request.cmd, window->label);
    backend.core->on_invoke(std::move(request));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebviewWindow*>(data);
    auto pending = std::make_shared<PendingReply>(*window->backend, reply);
    Responder responder([pending](InvokeReply answer) { pending->send(std::move(answer)); });
    guard_call(responder, "invoke message", [&] { take_message(window, value, responder); });
    return TRUE;
}

}  // namespace

void connect_invoke_bridge(WebKitUserContentManager* content, WebviewWindow* window) {
    g_signal_connect(content, "script-message-with-reply-received::tarnis", G_CALLBACK(on_message), window);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
}

}  // namespace fw::gtk
