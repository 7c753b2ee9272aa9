// A GStreamer plugin of one element, "autovideoflip", for systems whose GStreamer predates it (1.24).
// WebKitGTK's media recorder puts that element into every video encoder it builds; without it the
// encoder is never linked and canvas recordings come out empty. Ours is a bin around the long-standing
// "videoflip" that forwards the one property the recorder sets, "video-direction".
//
// Only the runtime libraries of GStreamer are on the build machines, so the few entry points used here
// are declared below; their C signatures have been stable across GStreamer 1.x.
#include <glib-object.h>

#include <utility>

extern "C" {
struct GstPlugin;
struct GstPluginDesc {
    gint major_version;
    gint minor_version;
    const gchar* name;
    const gchar* description;
    gboolean (*plugin_init)(GstPlugin* plugin);
    const gchar* version;
    const gchar* license;
    const gchar* source;
    const gchar* package;
    const gchar* origin;
    const gchar* release_datetime;
    gpointer reserved[4];
};

void gst_version(guint* major, guint* minor, guint* micro, guint* nano);
GType gst_bin_get_type();
gpointer gst_element_factory_make(const gchar* factory, const gchar* name);
gboolean gst_bin_add(gpointer bin, gpointer element);
gpointer gst_element_get_static_pad(gpointer element, const gchar* name);
gpointer gst_ghost_pad_new(const gchar* name, gpointer target);
gboolean gst_element_add_pad(gpointer element, gpointer pad);
gpointer gst_caps_from_string(const gchar* text);
void gst_caps_unref(gpointer caps);
gpointer gst_pad_template_new(const gchar* name, int direction, int presence, gpointer caps);
void gst_element_class_add_pad_template(gpointer element_class, gpointer pad_template);
void gst_element_class_set_static_metadata(gpointer element_class, const gchar* longname, const gchar* classification,
                                           const gchar* description, const gchar* author);
gboolean gst_element_register(GstPlugin* plugin, const gchar* name, guint rank, GType type);
void gst_object_unref(gpointer object);
GType gst_video_orientation_method_get_type();
}

namespace {

constexpr int kPadSrc = 1;
constexpr int kPadSink = 2;
constexpr int kPadAlways = 0;
constexpr guint kRankNone = 0;
constexpr const char* kChildKey = "tarnis-videoflip";
constexpr guint kDirectionProperty = 1;

GObject* child_of(GObject* object) {
    return static_cast<GObject*>(g_object_get_data(object, kChildKey));
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GObject* child = child_of(object);
    if (id == kDirectionProperty && child)
        g_object_set_property(child, "video-direction", value);
    else if (id != kDirectionProperty)
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GObject* child = child_of(object);
    if (id == kDirectionProperty && child)
        g_object_get_property(child, "video-direction", value);
    else if (id != kDirectionProperty)
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void class_init(gpointer klass, gpointer) {
    auto* object_class = static_cast<GObjectClass*>(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    g_object_class_install_property(
        object_class, kDirectionProperty,
        g_param_spec_enum("video-direction", "Video direction", "Rotation and flip of the picture",
                          gst_video_orientation_method_get_type(), 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    for (auto [name, direction] : {std::pair{"sink", kPadSink}, std::pair{"src", kPadSrc}}) {
        gpointer caps = gst_caps_from_string("video/x-raw");
        gst_element_class_add_pad_template(klass, gst_pad_template_new(name, direction, kPadAlways, caps));
        gst_caps_unref(caps);
    }
    gst_element_class_set_static_metadata(klass, "Video flip", "Filter/Effect/Video",
                                          "Flips and rotates video (videoflip in a bin)", "Tarnis Vastrel");
}

void instance_init(GTypeInstance* instance, gpointer) {
    gpointer flip = gst_element_factory_make("videoflip", nullptr);
    if (!flip)
        return;  // the recorder then fails to link, as it would without us
    gst_bin_add(instance, flip);
    g_object_set_data(G_OBJECT(instance), kChildKey, flip);
    for (const char* name : {"sink", "src"}) {
        gpointer target = gst_element_get_static_pad(flip, name);
        gst_element_add_pad(instance, gst_ghost_pad_new(name, target));
        gst_object_unref(target);
    }
}

gboolean plugin_init(GstPlugin* plugin) {
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    if (major > 1 || minor >= 24)
        return TRUE;  // GStreamer has its own
    GTypeQuery bin{};
    g_type_query(gst_bin_get_type(), &bin);
    GType type = g_type_from_name("TarnisAutoVideoFlip");
    if (type == 0) {
        type = g_type_register_static_simple(gst_bin_get_type(), "TarnisAutoVideoFlip", bin.class_size, class_init,
                                             bin.instance_size, instance_init, static_cast<GTypeFlags>(0));
    }
    return gst_element_register(plugin, "autovideoflip", kRankNone, type);
}

}  // namespace

// GStreamer looks the plugin up by this symbol.
extern "C" __attribute__((visibility("default"))) const GstPluginDesc gst_plugin_desc = {
    1,
    16,
    "tarnisvideoflip",
    "autovideoflip for GStreamer before 1.24",
    plugin_init,
    "1.0.19",
    "Proprietary",
    "tarnis-vastrel",
    "Tarnis Vastrel",
    "https://tarnis.invalid",
    nullptr,
    {},
};
