/*
 * Answers the page API's built-in commands for windows, events, the application, web views and
 * paths. handle_core_plugin picks a handler by plugin name, and the handler compares the command's
 * name, reads its arguments through payload_member and acts on the application or its backend. A
 * handler that returns true has replied through the request's responder or passed a copy of it to
 * a callback that will. One that returns false has sent no reply and does not know the command.
 */
#include "framework/core_plugin.h"

#include <atomic>
#include <filesystem>

#include "core/json/write.h"
#include "core/path_text.h"
#include "framework/window_config.h"

namespace fw {
namespace {

// Gives a pointer into the request's own payload, so it must not outlive the request. It is null
// when there is no JSON, when the JSON is not an object or when the key is absent. A member that
// is present but holds JSON null still gives a pointer, which is why callers check the type too.
const Json* payload_member(const Request& request, const char* key) {
    const Json* json = request.payload.json();
    if (!json || !json->is_object())
        return nullptr;
    auto it = json->find(key);
    return it == json->end() ? nullptr : &*it;
}

// Window commands act on the window named by "label", else on the caller's own window.
std::string target_window(const Request& request) {
    // A label that is not text counts as absent: {"label": 5} acts on the caller's own window.
    const Json* label = payload_member(request, "label");
    return label && label->is_string() ? label->get<std::string>() : request.webview.window_label;
}

// resolve() is handed finished JSON text, so a success without a value is the text "null"; an
// error goes out through reject_text as plain text.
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
    if (command == "close") {
        // A page closing its own window has written what it holds (its ✕ runs its saves); a window another
        // page closes asks its own page first.
        auto label = target_window(request);
        if (label == request.webview.window_label) {
            reply_status(request, backend.window_op(label, WindowOp::Close));
        } else {
            // The callback may run after this function has returned, so it keeps its own copies of
            // the responder and the label, and no reference to the request. The weak pointer keeps
            // a waiting close from holding the core alive.
            std::weak_ptr<AppCore> weak = request.app.core();
            request.app.core()->on_close_requested(label, false, [weak, responder = request.responder, label](bool) {
                auto core = weak.lock();
                // A core that is already gone counts as a successful close, so the page still gets
                // its reply.
                auto closed = core ? core->backend->window_op(label, WindowOp::Close) : Status{};
                closed ? responder.resolve("null") : responder.reject_text(closed.error());
            });
        }
        return true;
    }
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
    // The present state picks the opposite operation: a maximized window gets Unmaximize, any
    // other Maximize. If the state can't be read, the window is left as it is and the error is the
    // reply.
    if (command == "internal_toggle_maximize") {
        auto label = target_window(request);
        auto maximized = backend.window_query(label, WindowQuery::IsMaximized);
        // The comma operator sends the rejection and then yields true, since a failed command is
        // still a handled one. The same form is used for the early replies further down.
        if (!maximized)
            return request.responder.reject_text(maximized.error()), true;
        reply_status(request, backend.window_op(label, *maximized ? WindowOp::Unmaximize : WindowOp::Maximize));
        return true;
    }
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (auto& label : backend.window_labels())
            labels.push_back(label);
        request.responder.resolve(json::to_compact(labels));
        return true;
    }
    return false;
}

bool handle_event(std::string_view command, Request& request) {
    // One counter serves the listeners of every page, so an id is not given out twice while the
    // program runs; being atomic, it holds for calls on several threads too. The first id is 1.
    static std::atomic<long long> next_listener{1};
    auto& exit_saves = request.app.core()->exit_saves;
    if (command == "listen") {
        const long long id = next_listener++;
        // exit_saves learns which web view listens to which event, under the id the page will
        // later pass to unlisten. Without a text event name nothing is recorded, yet the page
        // still gets an id.
        if (const Json* event = payload_member(request, "event"); event && event->is_string())
            exit_saves.listened(request.webview.label, event->get<std::string>(), id);
        request.responder.resolve(std::to_string(id));
        return true;
    }
    if (command == "unlisten") {
        // An id that is missing or not an integer removes nothing, and the reply is "null" all the
        // same.
        if (const Json* id = payload_member(request, "eventId"); id && id->is_number_integer())
            exit_saves.unlistened(request.webview.label, id->get<long long>());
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
        // An event sent without a payload carries JSON null.
        Json value = payload ? *payload : Json();
        if (command == "emit") {
            request.app.emit(event->get<std::string>(), value);
        } else {
            const Json* target = payload_member(request, "target");
            std::string label;
            // The target may be plain text or an object with a text "label": "main" and {"label":
            // "main"} name the same one. Any other form leaves the label empty.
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
    if (command == "saved_for_exit") {
        // A page has written what it held before an end it was asked about (exit_saves.h).
        const Json* round = payload_member(request, "round");
        const Json* cancel = payload_member(request, "cancel");
        if (!round || !round->is_number_integer())
            return request.responder.reject_text("invalid args `round` for command `saved_for_exit`"), true;
        // Only a literal true cancels: a missing "cancel", or one such as 1 or "true", counts as
        // false.
        request.app.core()->exit_saves.answered(request.webview.label, round->get<long long>(),
                                                cancel && cancel->is_boolean() && cancel->get<bool>());
        request.responder.resolve("null");
        return true;
    }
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
    // The value is written as JSON, so the page receives a quoted and escaped string: a name of My
    // "App" goes out as "My \"App\"".
    request.responder.resolve(json::to_compact(Json(value)));
    return true;
}

// Windows opened by pages: the options of a window entry; a failure (a label in use) is the reply.
bool handle_webview(std::string_view command, Request& request) {
    if (command == "create_webview_window") {
        const Json* options = payload_member(request, "options");
        auto config = window_config_from_json(options ? *options : Json());
        if (!config)
            return request.responder.reject_text(config.error()), true;
        auto created = request.app.create_window(*config);
        // The page learns only whether the window was made: the value of a success is dropped, and
        // an error is passed on as the reply.
        reply_status(request, created ? Status{} : Status(std::unexpected(created.error())));
        return true;
    }
    if (command == "get_all_webviews") {
        Json views = Json::array();
        for (auto& label : request.app.core()->backend->window_labels()) {
            // Each window is reported as one web view that bears the window's own label.
            views.push_back({{"label", label}, {"windowLabel", label}});
        }
        request.responder.resolve(json::to_compact(views));
        return true;
    }
    return false;
}

// A path the page will use again: its JSON text, or the refusal of a name that is not UTF-8.
void reply_path(const Request& request, const std::filesystem::path& path) {
    auto named = text::page_path_text(path);
    if (named)
        request.responder.resolve(json::to_compact(Json(std::move(*named))));
    else
        request.responder.reject_text(named.error());
}

// The table maps the page's folder names to members of Paths. The result points into `paths` and
// lives as long as it does; names match by exact case, and an unknown one gives null.
const std::filesystem::path* named_folder(const Paths& paths, std::string_view name) {
    static const std::pair<std::string_view, std::filesystem::path Paths::*> folders[] = {
        {"AppData", &Paths::app_data},   {"AppLocalData", &Paths::app_local_data},
        {"Desktop", &Paths::desktop},    {"Document", &Paths::documents},
        {"Download", &Paths::downloads}, {"Executable", &Paths::executable_dir},
        {"Home", &Paths::home},          {"Resource", &Paths::resources},
        {"Temp", &Paths::temp},
    };
    for (auto [key, member] : folders) {
        if (key == name)
            return &(paths.*member);
    }
    return nullptr;
}

// Path helpers of the page API: named folders, joining and the parts of a path, all "/"-separated.
bool handle_path(std::string_view command, Request& request) {
    // A member that is missing or not text reads as empty text, so the commands below see no
    // difference between the two.
    auto text_member = [&](const char* key) {
        const Json* value = payload_member(request, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    // Parts are joined with the path operator, under which an absolute part replaces what came
    // before it: "/a", "b" gives "/a/b", but "/a", "/b" gives "/b". Parts that are not text are
    // skipped.
    auto joined = [&] {
        std::filesystem::path result;
        if (const Json* parts = payload_member(request, "paths"); parts && parts->is_array()) {
            for (const auto& part : *parts) {
                if (part.is_string())
                    result /= part.get<std::string>();
            }
        }
        return result;
    };
    if (command == "resolve_directory") {
        const auto* folder = named_folder(request.app.paths(), text_member("directory"));
        if (!folder)
            return request.responder.reject_text("unknown directory: " + text_member("directory")), true;
        std::filesystem::path path = *folder;
        // Appending an empty path would add a trailing separator, turning "/home/x" into
        // "/home/x/", so an absent "path" is left out.
        if (auto sub = text_member("path"); !sub.empty())
            path /= sub;
        reply_path(request, path.lexically_normal());
        return true;
    }
    if (command == "resolve") {
        std::error_code ec;
        // A relative result is taken from the process's current directory: in "/work", the parts
        // "a" and "../b" give "/work/b".
        auto path = std::filesystem::absolute(joined(), ec);
        reply_path(request, path.lexically_normal());
        return true;
    }
    // Normalizing works on the text alone and follows no links on disk: "a", "..", "b" gives "b".
    if (command == "join")
        return reply_path(request, joined().lexically_normal()), true;
    // The commands from here on take a single "path"; when it is missing they work on an empty
    // one.
    std::filesystem::path path(text_member("path"));
    if (command == "normalize")
        return reply_path(request, path.lexically_normal()), true;
    if (command == "dirname")
        return reply_path(request, path.parent_path()), true;
    if (command == "extname") {
        auto extension = path.extension().string();
        // The extension comes with its dot, which is cut off: "a.tar.gz" gives "gz". A name
        // without one, ".profile" included, gives empty text, and the check is needed because
        // substr(1) throws on an empty string.
        return reply_path(request, extension.empty() ? extension : extension.substr(1)), true;
    }
    if (command == "basename") {
        auto name = path.filename().string();
        // The ending is cut only when the name really ends with it, and it is compared as given,
        // dot included: "report.txt" with ".txt" gives "report", with "txt" it gives "report.". A
        // path that ends in "/" has an empty file name.
        if (auto ext = text_member("ext"); !ext.empty() && name.ends_with(ext))
            name.resize(name.size() - ext.size());
        return reply_path(request, name), true;
    }
    if (command == "is_absolute")
        return request.responder.resolve(path.is_absolute() ? "true" : "false"), true;
    return false;
}

}  // namespace

// Passes the request to the handler for its plugin. False means that the plugin or the command is
// unknown and that no reply was sent, so the caller still has to answer the page.
bool handle_core_plugin(std::string_view plugin, std::string_view command, Request& request) {
    if (plugin == "window")
        return handle_window(command, request);
    if (plugin == "event")
        return handle_event(command, request);
    if (plugin == "app")
        return handle_app(command, request);
    if (plugin == "webview")
        return handle_webview(command, request);
    if (plugin == "path")
        return handle_path(command, request);
    return false;
}

}  // namespace fw
