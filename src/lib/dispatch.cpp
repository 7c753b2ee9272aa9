/*
 * Joins the rows of the subsystem tables into one dispatcher and passes requests to it.
 */
#include "lib/dispatch.h"

#include "lib/tables.h"

namespace app_lib {

namespace {

// One table per owning subsystem, one line each.
std::vector<CommandSpec> (*const kTables[])() = {
    &shell_commands,          &relay_identity_commands, &project_commands, &relay_commands,
    &asset_commands,          &director_commands,       &image_commands,   &phone_pilot_commands,
    &relay_services_commands, &update_commands,         &jimeng_commands,
};

}  // namespace

const Dispatcher& product_dispatcher() {
    // Built on the first call, and just once even when several threads arrive together; later
    // calls share it.
    static const Dispatcher dispatcher = [] {
        std::vector<CommandSpec> all;
        for (auto* table : kTables) {
            // `table()` returns a fresh vector, so its rows can be moved out.
            for (auto& spec : table())
                all.push_back(std::move(spec));
        }
        return Dispatcher(std::move(all));
    }();
    return dispatcher;
}

bool dispatch_command(fw::Request request) {
    return product_dispatcher().dispatch(std::move(request));
}

}  // namespace app_lib
