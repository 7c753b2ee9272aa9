// Owning pointers for the GLib, GObject and WebKit handles the GTK back end holds.
#pragma once

#include <glib-object.h>

#include <memory>

namespace fw::gtk {

class GtkBackend;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// An owning pointer to a WebKit object (or one holding WebKit's) that any thread may let go: its reference
// is dropped on the main thread (GtkBackend::release_on_main).
struct UnrefOnMain {
    GtkBackend* backend = nullptr;
    void operator()(gpointer object) const;
};
template <typename T>
using MainPtr = std::unique_ptr<T, UnrefOnMain>;

// Takes a new reference to an object we do not own, to be dropped on the main thread.
template <typename T>
MainPtr<T> retain_on_main(GtkBackend& backend, T* object) {
    if (object)
        g_object_ref(object);
    return MainPtr<T>(object, UnrefOnMain{&backend});
}

struct GFreeText {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace fw::gtk
