// Process entry of the program with real windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/embedded_files.h"
#include "framework/gtk/backend.h"
#include "lib.h"

int main(int argc, char** argv) {
    if (auto display = fw::gtk::initialize(argc, argv); !display) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    auto files = context::EmbeddedFileTable::from_static_blob(context::linked_embedded_blob());
    if (!files) {
        std::fprintf(stderr, "%s\n", files.error().c_str());
        return 101;
    }
    fw::gtk::GtkOptions gtk_options;
    // Developers and the window tests read the pages' console on standard output.
    const char* console = std::getenv("TARNIS_WEBVIEW_CONSOLE");
    gtk_options.console_to_stdout = console && std::strcmp(console, "1") == 0;

    app_lib::StartOptions options;
    options.embedded_files = *files;
    options.make_backend = [gtk_options] { return std::make_unique<fw::gtk::GtkBackend>(gtk_options); };
    return app_lib::run(std::move(options));
}
