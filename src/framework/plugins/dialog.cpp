/*
 * Turns a page's dialog request into options for the back end's dialog host and the user's answer
 * into JSON. Dialog::handle checks the command and the host, builds the options, hands the host a
 * callback and returns before the answer is known. Each callback therefore holds its own copy of
 * the responder and of what it needs to shape the reply. File choices come back through
 * answer_choice, pressed buttons as a plain JSON string.
 */
#include "framework/plugins/dialog.h"

#include "core/json/write.h"
#include "core/path_text.h"
#include "framework/plugins/plugin_args.h"

namespace fw::plugins {
namespace {

// Missing options leave a usable default, since the argument helpers take a null object. Folder
// and multiple choice are dropped for a save, so a save answers with a single path whatever the
// page asked for.
FileDialogOptions file_options(const Request& request, bool save) {
    const Json* options = member(request, "options");
    FileDialogOptions result;
    result.save = save;
    result.directory = !save && flag(options, "directory");
    result.multiple = !save && flag(options, "multiple");
    result.title = optional_text(options, "title");
    result.default_path = optional_text(options, "defaultPath");
    result.parent_window = request.webview.window_label;
    if (const Json* filters = member_of(options, "filters"); filters && filters->is_array()) {
        for (const auto& filter : *filters) {
            FileFilter entry;
            entry.name = optional_text(&filter, "name").value_or("");
            if (const Json* extensions = member_of(&filter, "extensions"); extensions && extensions->is_array()) {
                for (const auto& extension : *extensions) {
                    // Entries that are not strings are skipped; the filter itself is kept, even
                    // with no name or no extensions.
                    if (extension.is_string())
                        entry.extensions.push_back(extension.get<std::string>());
                }
            }
            result.filters.push_back(std::move(entry));
        }
    }
    return result;
}

// The user's choice as the page takes it: every path chosen, each of which the page will use again, so a
// name that is not UTF-8 refuses the whole choice in plain words (the user renames it and chooses again).
// Answered in the dialog's callback, after the call returned: nothing it meets may throw past it.
void answer_choice(const Responder& responder, std::string_view call, bool multiple, const ChosenPaths& paths) {
    guard_call(responder, call, [&] {
        // No choice and an empty one both answer null. This also guarantees that front() below has
        // an element.
        if (!paths || paths->empty())
            return responder.resolve("null");
        Json chosen = Json::array();
        for (const auto& path : *paths) {
            auto named = text::page_path_text(path);
            if (!named)
                return responder.reject_text(named.error());
            chosen.push_back(std::move(*named));
        }
        // The shape follows what was asked, not how many were chosen: one path "/a" answers ["/a"]
        // when multiple is set and "/a" otherwise.
        responder.resolve(json::to_compact(multiple ? chosen : chosen.front()));
    });
}

}  // namespace

// A string picks a fixed set, and an unknown one gives just "Ok". Otherwise the custom labels are
// read in the fixed order below, so {cancel: "Stop", ok: "Go"} gives "Go", "Stop". A null value or
// an object without usable labels falls back to "Ok", so the list is never empty.
std::vector<std::string> dialog_buttons(const Json* buttons) {
    if (buttons && buttons->is_string()) {
        auto kind = buttons->get<std::string>();
        if (kind == "OkCancel")
            return {"Ok", "Cancel"};
        if (kind == "YesNo")
            return {"Yes", "No"};
        if (kind == "YesNoCancel")
            return {"Yes", "No", "Cancel"};
        return {"Ok"};
    }
    std::vector<std::string> labels;
    for (const char* key : {"ok", "yes", "no", "cancel"}) {
        if (auto label = optional_text(buttons, key))
            labels.push_back(*label);
    }
    if (labels.empty())
        labels.push_back("Ok");
    return labels;
}

bool Dialog::handle(std::string_view command, Request& request) {
    DialogHost* host = request.app.core()->backend->dialog_host();
    if (command != "message" && command != "open" && command != "save")
        return false;
    // Checked after the command name, so an unknown command still returns false. A rejected
    // request returns true, because it has been answered.
    if (!host)
        return request.responder.reject_text("no dialogs on this system"), true;
    auto responder = request.responder;
    if (command == "message") {
        auto message = required_text(request, command, "message");
        if (!message)
            return responder.reject_text(message.error()), true;
        MessageDialogOptions options;
        options.message = *message;
        options.title = optional_text(request.payload.json(), "title");
        auto kind = optional_text(request.payload.json(), "kind").value_or("info");
        options.kind = kind == "error"     ? MessageDialogOptions::Kind::Error
                       : kind == "warning" ? MessageDialogOptions::Kind::Warning
                                           : MessageDialogOptions::Kind::Info;
        options.buttons = dialog_buttons(member(request, "buttons"));
        options.parent_window = request.webview.window_label;
        host->show_message(options, [responder](std::string pressed) {
            guard_call(responder, "plugin:dialog|message",
                       [&] { responder.resolve(json::to_compact(Json(std::move(pressed)))); });
        });
        return true;
    }
    auto options = file_options(request, command == "save");
    bool multiple = options.multiple;
    // The command is copied into a string because the callback can run after the view's text is
    // gone.
    host->choose_paths(options, [responder, multiple, call = "plugin:dialog|" + std::string(command)](
                                    ChosenPaths paths) { answer_choice(responder, call, multiple, paths); });
    return true;
}

}  // namespace fw::plugins
