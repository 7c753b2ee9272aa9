/*
 * Builds the table that says which caller may run which command. There are three callers: local
 * pages in the program's own windows, the director sidecar's page and the voice sidecar's page,
 * each described by one grant that is copied under every command it may use. Application commands
 * are keyed by their bare name, framework commands by plugin and command. The function ends by
 * setting the path and URL patterns for the file and opener plugins.
 */
#include "context/permissions.h"

#include <algorithm>
#include <string>

namespace context {
namespace {

// Commands granted to the director sidecar's pages, and those granted to the voice sidecar's pages; every
// other application command is granted to local pages only.
constexpr std::string_view kDirectorSaves[] = {"save_director_screenshot", "save_director_recording"};
// Local pages get the first of these as well; the second is withheld from them in
// build_permission_tables.
constexpr std::string_view kVoiceToneSend[] = {"list_project_summaries", "voice_send_tone_to_asset"};

// The framework's core default sets, granted to every caller that has any grant.
struct PluginCommands {
    // Becomes the part of the key between "plugin:" and "|", so it must match the framework's
    // spelling.
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// A command added here also reaches both sidecars' pages; one meant for local pages alone belongs
// in local_extras.
const std::vector<PluginCommands>& core_defaults() {
    static const std::vector<PluginCommands> table = {
        {"app",
         {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
          "supports_multiple_windows"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"window", {"get_all_windows",    "scale_factor",
                    "inner_position",     "outer_position",
                    "inner_size",         "outer_size",
                    "is_fullscreen",      "is_minimized",
                    "is_maximized",       "is_focused",
                    "is_decorated",       "is_resizable",
                    "is_maximizable",     "is_minimizable",
                    "is_closable",        "is_visible",
                    "is_enabled",         "title",
                    "current_monitor",    "primary_monitor",
                    "monitor_from_point", "available_monitors",
                    "cursor_position",    "theme",
                    "is_always_on_top",   "activity_name",
                    "scene_identifier",   "internal_toggle_maximize"}},
    };
    return table;
}

// What local pages may use beyond the core defaults: window controls, new windows, dialogs, files, opener.
const std::vector<PluginCommands>& local_extras() {
    // A plugin may appear here and in core_defaults, as window, app and webview do: the commands
    // add up, since each has its own key.
    static const std::vector<PluginCommands> table = {
        {"window", {"maximize", "minimize", "unmaximize", "close", "set_focus", "start_dragging"}},
        // The answer of a page asked to save before the program or its window ends.
        {"app", {"saved_for_exit"}},
        {"webview", {"create_webview_window"}},
        {"dialog", {"message", "open", "save"}},
        {"fs",
         {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
          "read_text_file_lines_next", "open", "write", "write_file", "write_text_file", "remove", "rename"}},
        // open_path: the open-folder action opens a folder when it has no file to show.
        {"opener", {"open_url", "reveal_item_in_dir", "open_path"}},
    };
    return table;
}

// The match is exact and case-sensitive; the array's length is deduced, so the lists can grow
// without a count to update.
template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Covers just the labels in kLocalWindows, so a new window of the program needs its label there
// before its pages can call anything granted here.
fw::CommandGrant local_grant() {
    fw::CommandGrant grant;
    grant.local = true;
    for (auto label : kLocalWindows)
        grant.windows.emplace_back(label);
    return grant;
}

// Ties one origin to one window label. The label "director" is also in kLocalWindows, so that
// window can hold either kind of page, and the local flag and origin tell the two grants apart.
fw::CommandGrant remote_grant(std::string_view origin, std::string_view window) {
    fw::CommandGrant grant;
    grant.local = false;
    grant.url_pattern = std::string(origin);
    grant.windows.emplace_back(window);
    return grant;
}

// Appends and never replaces, so a command can have several callers: save_director_screenshot,
// when registered, ends with the local grant and the director's.
void grant(fw::GrantTable& table, std::string key, const fw::CommandGrant& grant) {
    table.allowed[std::move(key)].push_back(grant);
}

// For example "plugin:window|close". The prefix keeps framework commands apart from application
// commands of the same name.
std::string plugin_key(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

}  // namespace

fw::GrantTable build_permission_tables(const std::vector<std::string_view>& app_commands,
                                       const sidecar::Settings& sidecars) {
    fw::GrantTable table;
    const auto local = local_grant();
    // The origins are fixed from the ports given now; a sidecar that later moves to another port
    // needs a newly built table.
    const auto director = remote_grant(sidecar::sidecar_origin(sidecars.director.port), "director");
    const auto voice = remote_grant(sidecar::sidecar_origin(sidecars.voice.port), "voice");

    // Only registered names are granted: a name in the sidecar lists that is absent from
    // app_commands gets no entry.
    for (auto name : app_commands) {
        // voice_send_tone_to_asset belongs to the voice sidecar's pages alone.
        if (name != "voice_send_tone_to_asset")
            grant(table, std::string(name), local);
        if (contains(kDirectorSaves, name))
            grant(table, std::string(name), director);
        if (contains(kVoiceToneSend, name))
            grant(table, std::string(name), voice);
    }
    for (const auto& [plugin, commands] : core_defaults()) {
        for (auto command : commands) {
            // Each core command gets three grants, so "plugin:event|listen" is open to local,
            // director and voice pages alike.
            for (const auto* caller : {&local, &director, &voice})
                grant(table, plugin_key(plugin, command), *caller);
        }
    }
    // These get the local grant alone, which keeps file access, dialogs and window creation from
    // the sidecars' pages.
    for (const auto& [plugin, commands] : local_extras()) {
        for (auto command : commands)
            grant(table, plugin_key(plugin, command), local);
    }

    // Wraps each pattern in an object under the given key, since the file scope is listed by
    // "path" and the opener scope by "url".
    auto paths = [](std::initializer_list<const char*> values, const char* key) {
        std::vector<fw::Json> out;
        for (auto* value : values)
            out.push_back(fw::Json{{key, value}});
        return out;
    };
    // Set per plugin, not per caller. The patterns are stored as written; names such as $HOME are
    // not expanded in this function.
    table.global_scopes["fs"].allow =
        paths({"$HOME/**", "$DOCUMENT/**", "$DESKTOP/**", "$APPDATA/**", "C:/**", "D:/**", "E:/**", "F:/**"}, "path");
    table.global_scopes["opener"].allow = paths({"mailto:*", "tel:*", "http://*", "https://*"}, "url");
    return table;
}

}  // namespace context
