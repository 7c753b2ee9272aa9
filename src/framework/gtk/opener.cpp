/*
 * Opens addresses and files through GIO, and reveals files by a chain of asynchronous steps: get
 * the session bus, call the file manager, and on failure of either open the first item's folder.
 * The state of a request travels along that chain as a raw pointer with one owner at a time: a
 * step releases it into the GLib call and the callback takes it back. The caller's `done` goes
 * with it and runs once, at the end of whichever branch was taken.
 */
#include "framework/gtk/opener.h"

#include <gio/gio.h>

#include <cstdlib>

#include "core/log.h"
#include "framework/gtk/gobject.h"

namespace fw::gtk {
namespace {

constexpr std::string_view kTarget = "framework::gtk::opener";

using Done = std::function<void(Status)>;

// The callback outlives this call, so it moves to the heap; the lambda takes it back into a
// unique_ptr, which frees it after either outcome.
void launch_uri(const std::string& uri, Done done) {
    auto state = std::make_unique<Done>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finished(static_cast<Done*>(data));
            GError* raw = nullptr;
            bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
            GErrorPtr error(raw);
            if (ok) {
                (*finished)({});
            } else {
                (*finished)(std::unexpected(std::string(error ? error->message : "cannot open")));
            }
        },
        state.release());
}

std::string file_uri(const std::filesystem::path& path) {
    GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "file://" + path.string();
}

struct RevealState {
    std::vector<std::filesystem::path> paths;
    Done done;
};

// Only the first path decides the folder, so the list must hold one: "/a/b.txt" opens "/a", while
// a bare "b.txt" has no parent and is opened itself.
void open_parent(std::unique_ptr<RevealState> state) {
    auto parent = state->paths.front().parent_path();
    launch_uri(file_uri(parent.empty() ? state->paths.front() : parent), std::move(state->done));
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealState> state(static_cast<RevealState*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    if (reply) {
        g_variant_unref(reply);
        state->done({});
        return;
    }
    LOG_DEBUG(kTarget, "file manager did not show the items ({}); opening the folder", error ? error->message : "?");
    open_parent(std::move(state));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealState> state(static_cast<RevealState*>(data));
    GError* raw = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    if (!bus) {
        open_parent(std::move(state));
        return;
    }
    // ShowItems takes an array of addresses and a startup id, hence "(ass)"; g_variant_new uses up
    // the builder, so it needs no clearing.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : state->paths)
        g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // After 5000 ms without a reply the call fails, and on_show_items falls back to the folder.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, state.release());
}

}  // namespace

void GioOpenerHost::open_url(const std::string& url, std::function<void(Status)> done) {
    launch_uri(url, std::move(done));
}

void GioOpenerHost::open_path(const std::filesystem::path& path, std::function<void(Status)> done) {
    launch_uri(file_uri(path), std::move(done));
}

void GioOpenerHost::reveal_items(const std::vector<std::filesystem::path>& paths, std::function<void(Status)> done) {
    auto state = std::make_unique<RevealState>(RevealState{paths, std::move(done)});
    // Without a session bus address, asking for the bus would start a bus daemon of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        open_parent(std::move(state));
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, state.release());
}

}  // namespace fw::gtk
