// Process entry of the program with real windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/embedded_files.h"
#include "framework/browser/folder_files.h"
#include "framework/gtk/backend.h"
#include "lib.h"

int main(int argc, char** argv) {
    if (auto display = fw::gtk::initialize(argc, argv); !display) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    app_lib::StartOptions options;
    // Developers and the window tests may serve a front-end folder in place of the embedded files.
    if (const char* folder = std::getenv("TARNIS_FRONTEND_DIR"); folder && *folder) {
        options.embedded_files = std::make_shared<fw::browser::FolderFiles>(folder);
    } else {
        auto files = context::EmbeddedFileTable::from_static_blob(context::linked_embedded_blob());
        if (!files) {
            std::fprintf(stderr, "%s\n", files.error().c_str());
            return 101;
        }
        options.embedded_files = *files;
    }
    fw::gtk::GtkOptions gtk_options;
    // Developers and the window tests read the pages' console on standard output.
    const char* console = std::getenv("TARNIS_WEBVIEW_CONSOLE");
    gtk_options.console_to_stdout = console && std::strcmp(console, "1") == 0;

    options.make_backend = [gtk_options] { return std::make_unique<fw::gtk::GtkBackend>(gtk_options); };
    return app_lib::run(std::move(options));
}
