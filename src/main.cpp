// Process entry of the program with real windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "context/embedded_files.h"
#include "core/read_file.h"
#include "core/result.h"
#include "framework/browser/folder_files.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/dialogs.h"
#include "lib.h"
#include "lib/end_process.h"
#include "lib/end_to_end.h"
#include "lib/start_failure.h"
#include "platform/heap.h"

namespace {

// What the end-to-end run gives the real program: a script that drives its pages and a local relay.
// A driver script can do anything the pages can, so the program takes these options only when the
// test environment variable is set as well, and refuses to start otherwise.
struct EndToEndOptions {
    std::optional<std::string> driver_script;
    std::optional<std::string> relay_url;
};

// The options found, as "--name value" or "--name=value"; everything else on the command line is left to
// GTK. Fails with the text to print when an option lacks its value or the variable is not set.
Result<EndToEndOptions> read_end_to_end_options(int argc, char** argv) {
    EndToEndOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> joined;
        if (auto equals = arg.find('='); equals != std::string_view::npos) {
            joined = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        if (arg != "--e2e-driver" && arg != "--relay-url")
            continue;
        if (joined ? joined->empty() : i + 1 >= argc)
            return std::unexpected(std::string(arg) + " needs a value");
        (arg == "--e2e-driver" ? out.driver_script : out.relay_url) = joined ? std::string(*joined) : argv[++i];
    }
    if (!out.driver_script && !out.relay_url)
        return out;
    if (!app_lib::is_end_to_end_run())
        return std::unexpected(
            "--e2e-driver and --relay-url are for the end-to-end tests: the program takes them only with " +
            std::string(app_lib::kEndToEndVariable) + "=1 in its environment");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    platform::keep_few_heaps();
    auto end_to_end = read_end_to_end_options(argc, argv);
    if (!end_to_end) {
        std::fprintf(stderr, "%s\n", end_to_end.error().c_str());
        return 2;
    }
    auto sidecars = app_lib::start_up_sidecar_settings(app_lib::Program::Product);
    if (!sidecars) {
        std::fprintf(stderr, "%s\n", sidecars.error().c_str());
        return 2;
    }
    if (auto display = fw::gtk::initialize(argc, argv); !display) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    app_lib::StartOptions options;
    // Once the display is open, a start that fails says why in a window, not only on standard error.
    options.tell_start_failure = [](const std::string& reason) {
        auto text = app_lib::start_failure_text(reason);
        fw::gtk::show_start_failure(text.title, text.headline, text.detail);
    };
    // Developers and the window tests may serve a front-end folder in place of the embedded files.
    if (const char* folder = std::getenv("TARNIS_FRONTEND_DIR"); folder && *folder) {
        options.embedded_files = std::make_shared<fw::browser::FolderFiles>(folder);
    } else {
        auto files = context::EmbeddedFileTable::from_static_blob(context::linked_embedded_blob());
        if (!files) {
            std::fprintf(stderr, "%s\n", files.error().c_str());
            options.tell_start_failure(files.error());
            return app_lib::kStartFailedExitCode;
        }
        options.embedded_files = *files;
    }
    fw::gtk::GtkOptions gtk_options;
    // Developers and the window tests read the pages' console on standard output.
    const char* console = std::getenv("TARNIS_WEBVIEW_CONSOLE");
    gtk_options.console_to_stdout = console && std::strcmp(console, "1") == 0;
    if (end_to_end->driver_script) {
        auto script = read_file_bytes(*end_to_end->driver_script);
        if (!script) {
            std::fprintf(stderr, "cannot read the driver script: %s\n", script.error().c_str());
            return 2;
        }
        gtk_options.extra_page_scripts.push_back(std::move(*script));
    }
    options.relay_url = end_to_end->relay_url;
    options.sidecars = *sidecars;

    options.make_backend = [gtk_options] { return std::make_unique<fw::gtk::GtkBackend>(gtk_options); };
    app_lib::end_process(app_lib::run(std::move(options)));
}
