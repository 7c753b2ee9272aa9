#include "framework/core_plugin.h"

#include <atomic>

namespace fw {
namespace {

const Json* payload_member(const Request& request, const char* key) {
    const Json* json = request.payload.json();
    if (!json || !json->is_object())
        return nullptr;
    auto it = json->find(key);
    return it == json->end() ? nullptr : &*it;
}

// Window commands act on the window named by "label", else on the caller's own window.
std::string target_window(const Request& request) {
    const Json* label = payload_member(request, "label");
    return label && label->is_string() ? label->get<std::string>() : request.webview.window_label;
}

void reply_status(const Request& request, const Status& status) {
    if (status) {
        request.responder.resolve("null");
    } else {
        request.responder.reject_text(status.error());
    }
}

bool handle_window(std::string_view command, Request& request) {
    static const std::pair<std::string_view, WindowOp> ops[] = {
        {"show", WindowOp::Show},
        {"hide", WindowOp::Hide},
        {"set_focus", WindowOp::SetFocus},
        {"close", WindowOp::Close},
        {"minimize", WindowOp::Minimize},
        {"maximize", WindowOp::Maximize},
        {"unmaximize", WindowOp::Unmaximize},
        {"start_dragging", WindowOp::StartDragging},
    };
    static const std::pair<std::string_view, WindowQuery> queries[] = {
        {"is_visible", WindowQuery::IsVisible},
        {"is_maximized", WindowQuery::IsMaximized},
        {"is_minimized", WindowQuery::IsMinimized},
        {"is_focused", WindowQuery::IsFocused},
    };
    auto& backend = *request.app.core()->backend;
    for (auto [name, op] : ops) {
        if (command == name) {
            reply_status(request, backend.window_op(target_window(request), op));
            return true;
        }
    }
    for (auto [name, query] : queries) {
        if (command == name) {
            auto result = backend.window_query(target_window(request), query);
            if (result) {
                request.responder.resolve(*result ? "true" : "false");
            } else {
                request.responder.reject_text(result.error());
            }
            return true;
        }
    }
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (auto& label : backend.window_labels())
            labels.push_back(label);
        request.responder.resolve(labels.dump());
        return true;
    }
    return false;
}

bool handle_event(std::string_view command, Request& request) {
    static std::atomic<long long> next_listener{1};
    if (command == "listen") {
        request.responder.resolve(std::to_string(next_listener++));
        return true;
    }
    if (command == "unlisten") {
        request.responder.resolve("null");
        return true;
    }
    if (command == "emit" || command == "emit_to") {
        const Json* event = payload_member(request, "event");
        if (!event || !event->is_string()) {
            request.responder.reject_text("invalid args `event` for command `" + std::string(command) + "`: command " +
                                          std::string(command) + " missing required key event");
            return true;
        }
        const Json* payload = payload_member(request, "payload");
        Json value = payload ? *payload : Json();
        if (command == "emit") {
            request.app.emit(event->get<std::string>(), value);
        } else {
            const Json* target = payload_member(request, "target");
            std::string label;
            if (target && target->is_string())
                label = target->get<std::string>();
            if (target && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
                label = (*target)["label"].get<std::string>();
            }
            request.app.emit_to(label, event->get<std::string>(), value);
        }
        request.responder.resolve("null");
        return true;
    }
    return false;
}

bool handle_app(std::string_view command, Request& request) {
    const auto& context = request.app.context();
    std::string value;
    if (command == "version") {
        value = context.package.version;
    } else if (command == "name") {
        value = context.package.name;
    } else if (command == "identifier") {
        value = context.config.identifier;
    } else if (command == "framework_version") {
        value = TARNIS_VERSION;
    } else {
        return false;
    }
    request.responder.resolve(Json(value).dump());
    return true;
}

}  // namespace

bool handle_core_plugin(std::string_view plugin, std::string_view command, Request& request) {
    if (plugin == "window")
        return handle_window(command, request);
    if (plugin == "event")
        return handle_event(command, request);
    if (plugin == "app")
        return handle_app(command, request);
    return false;
}

}  // namespace fw
