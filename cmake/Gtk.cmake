# The real-window back end (GTK 3 + WebKitGTK 4.1) as a library of its own, so the headless programs
# and the tests build and run without a display or these libraries' windows.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

file(GLOB TARNIS_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/framework/gtk/*.cpp)
add_library(tarnis_gtk STATIC ${TARNIS_GTK_SOURCES})
target_link_libraries(tarnis_gtk PUBLIC tarnis_lib PkgConfig::GTK3 PkgConfig::WEBKITGTK)

# The window harness: the GTK back end with a page and commands of its own, for the window tests and
# the invoke benchmark (tests/gtk, bench/window_ipc.sh).
add_executable(tarnis-gtk-harness ${PROJECT_SOURCE_DIR}/tools/gtk-harness/main.cpp)
target_link_libraries(tarnis-gtk-harness PRIVATE tarnis_gtk tarnis_lib)
target_compile_definitions(tarnis-gtk-harness PRIVATE
  TARNIS_HARNESS_PAGE_DIR="${PROJECT_SOURCE_DIR}/tools/gtk-harness/page")
set_target_properties(tarnis-gtk-harness PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The GStreamer plugin that gives older systems the element WebKitGTK's media recorder needs; it lives
# in "gstreamer-1.0" beside the programs and is loaded into the web processes, which carry no sanitizer
# runtime, so it is built without the sanitizer options.
find_library(TARNIS_GSTREAMER_LIBRARY NAMES gstreamer-1.0 libgstreamer-1.0.so.0 REQUIRED)
find_library(TARNIS_GSTVIDEO_LIBRARY NAMES gstvideo-1.0 libgstvideo-1.0.so.0 REQUIRED)
pkg_check_modules(GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
add_library(gsttarnisvideoflip MODULE ${PROJECT_SOURCE_DIR}/src/framework/gtk/gstreamer/video_flip_plugin.cpp)
target_link_libraries(gsttarnisvideoflip PRIVATE PkgConfig::GOBJECT ${TARNIS_GSTREAMER_LIBRARY} ${TARNIS_GSTVIDEO_LIBRARY})
set_target_properties(gsttarnisvideoflip PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra"
  LINK_OPTIONS ""
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/gstreamer-1.0)
add_dependencies(tarnis_gtk gsttarnisvideoflip)

# A window manager's close (WM_DELETE_WINDOW) for the real-window tests, whose virtual display has none.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(tarnis-wm-close ${PROJECT_SOURCE_DIR}/tools/wm-close/main.cpp)
target_link_libraries(tarnis-wm-close PRIVATE PkgConfig::X11)
set_target_properties(tarnis-wm-close PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
