# The real-window back end (GTK 3 + WebKitGTK 4.1) as a library of its own, so the headless programs
# and the tests build and run without a display or these libraries' windows.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

file(GLOB TARNIS_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/framework/gtk/*.cpp)
add_library(tarnis_gtk STATIC ${TARNIS_GTK_SOURCES})
target_link_libraries(tarnis_gtk PUBLIC tarnis_lib PkgConfig::GTK3 PkgConfig::WEBKITGTK)
