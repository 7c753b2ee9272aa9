/*
 * Turns a set of dialog options into a GTK dialog, shows it, and reports the user's answer through
 * a callback. Both GtkDialogHost methods return straight after showing; the callback travels in a
 * small heap state handed to the "response" signal, and the response handler answers from it. The
 * start-failure message takes no part in this: it blocks in a nested GTK loop, so it works before
 * the main loop runs.
 */
#include "framework/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>

#include "framework/gtk/backend.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/webview_window.h"

namespace fw::gtk {
namespace {

// The buttons stay in the order they were added, so a response id is an index into them. The list
// is never empty, because show_message puts in "Ok" when the caller names none.
struct MessageState {
    std::vector<std::string> buttons;
    std::function<void(std::string)> done;
};

struct ChooserState {
    // Holds the one reference gtk_file_chooser_native_new returned, which on_chooser_response
    // gives up.
    GtkFileChooserNative* chooser;
    std::function<void(ChosenPaths)> done;
};

// An unknown label gives null, and the dialog then opens without a parent.
GtkWindow* parent_of(GtkBackend& backend, const std::string& label) {
    auto* window = backend.find(label);
    return window ? window->window : nullptr;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<MessageState*>(data);
    // With buttons {"Yes", "No"}, response 0 answers "Yes". Closing the window or pressing Escape
    // sends a negative GTK id, which falls to the last label, "No", so callers should put the
    // dismissing choice last.
    std::string label = response >= 0 && static_cast<size_t>(response) < state->buttons.size()
                            ? state->buttons[static_cast<size_t>(response)]
                            : state->buttons.back();
    // The label is copied and the callback moved out before the destroy, since the state belongs
    // to the signal connection that goes with the dialog.
    auto done = std::move(state->done);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees the state
    if (done)
        done(label);
}

void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
    std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
    // Stays without a value on cancel, which callers can tell from a list of chosen paths.
    ChosenPaths paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        paths.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(state->chooser));
        for (GSList* item = files; item; item = item->next) {
            // The caller owns both the names and the list: each name is freed here, and
            // g_slist_free then drops only the nodes.
            GText name(static_cast<char*>(item->data));
            paths->emplace_back(name.get());
        }
        g_slist_free(files);
    }
    GPtr<GtkFileChooserNative> chooser(state->chooser);
    state->done(std::move(paths));
}

}  // namespace

void GtkDialogHost::show_message(const MessageDialogOptions& options, std::function<void(std::string)> done) {
    GtkMessageType type = options.kind == MessageDialogOptions::Kind::Error     ? GTK_MESSAGE_ERROR
                          : options.kind == MessageDialogOptions::Kind::Warning ? GTK_MESSAGE_WARNING
                                                                                : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_of(backend_, options.parent_window),
                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (options.title)
        gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    auto buttons = options.buttons.empty() ? std::vector<std::string>{"Ok"} : options.buttons;
    for (size_t i = 0; i < buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    auto state = std::make_unique<MessageState>(MessageState{std::move(buttons), std::move(done)});
    // The destroy notify owns the state from here on, so it is also freed when the dialog goes
    // with its parent and no response comes.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_message_response), state.release(),
        [](gpointer data, GClosure*) { std::unique_ptr<MessageState>(static_cast<MessageState*>(data)); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

void GtkDialogHost::choose_paths(const FileDialogOptions& options, std::function<void(ChosenPaths)> done) {
    // Save wins when both save and directory are set.
    GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                    parent_of(backend_, options.parent_window), action, nullptr, nullptr);
    auto* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(as_chooser, options.multiple && !options.save);
    if (options.save)
        gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    for (const auto& filter : options.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // "png" becomes "*.png", while "*" stays as it is. The temporary string lives until
            // the call ends, so its c_str() is valid throughout.
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(as_chooser, gtk_filter);  // takes the floating reference
    }
    if (options.default_path && !options.default_path->empty()) {
        std::filesystem::path path(*options.default_path);
        std::error_code ec;
        // The error_code overload doesn't throw: a path that is missing or unreadable counts as no
        // directory.
        if (std::filesystem::is_directory(path, ec)) {
            gtk_file_chooser_set_current_folder(as_chooser, path.c_str());
        } else if (options.save) {
            // For saving, "/home/a/report.txt" opens "/home/a" with "report.txt" typed in; a bare
            // "report.txt" sets only the name. The file need not exist yet, hence the name rather
            // than gtk_file_chooser_set_filename.
            if (path.has_parent_path())
                gtk_file_chooser_set_current_folder(as_chooser, path.parent_path().c_str());
            gtk_file_chooser_set_current_name(as_chooser, path.filename().c_str());
        } else {
            gtk_file_chooser_set_filename(as_chooser, path.c_str());
        }
    }
    auto state = std::make_unique<ChooserState>(ChooserState{chooser, std::move(done)});
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_start_failure(const std::string& title, const std::string& headline, const std::string& detail) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", headline.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The window tests wait for this line before they close the message.
    std::fprintf(stderr, "the start failure is shown in a message window\n");
    std::fflush(stderr);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Destroying only queues the window's removal; handling the pending events here makes it leave
    // the screen even if no main loop follows.
    while (gtk_events_pending())
        gtk_main_iteration();
}

}  // namespace fw::gtk
