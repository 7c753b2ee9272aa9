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
