// Process entry of the program with real windows.
#include "framework/headless/backend.h"
#include "lib.h"

int main() {
    app_lib::StartOptions options;
    options.make_backend = [] { return std::make_unique<fw::headless::HeadlessBackend>(); };
    return app_lib::run(std::move(options));
}
