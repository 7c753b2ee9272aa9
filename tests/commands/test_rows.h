// An application whose command table holds rows of the test's own, never the product's.
#pragma once

#include <memory>

#include "context/context.h"
#include "context/permissions.h"
#include "lib/registry.h"
#include "support/headless_app.h"

namespace test_rows {

// The permissions are rebuilt from the dispatcher's own names, since a command the grant table was
// not built for is refused before its handler matters.
inline test_support::HeadlessApp make_app(std::shared_ptr<app_lib::Dispatcher> dispatcher) {
    auto context = std::make_shared<fw::ApplicationContext>(context::build_generated_context());
    std::vector<std::string_view> names;
    for (const auto& spec : dispatcher->commands())
        names.push_back(spec.name);
    context->permissions = context::build_permission_tables(names);
    auto options = test_support::HeadlessApp::default_options();
    options.context = context;
    // The handler holds its own shared_ptr, so the dispatcher lives as long as any copy of the
    // handler does.
    options.command_handler = [dispatcher](fw::Request request) { return dispatcher->dispatch(std::move(request)); };
    return test_support::HeadlessApp(options);
}

}  // namespace test_rows
