// Command rows of the relay services.
#include "commands/ai/relay_services.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

// A row of the shared signed road: the application handle, then the command's one text argument if any.
CommandSpec signed_service_row(const commands::ai::SignedServiceCommand& command) {
    if (command.argument.empty()) {
        return async(
            command.command, 5,
            [&command](const fw::AppHandle& app) {
                return commands::ai::run_signed_service(app, command, std::nullopt);
            },
            args::app());
    }
    return async(
        command.command, 5,
        [&command](const fw::AppHandle& app, std::string value) {
            return commands::ai::run_signed_service(app, command, value);
        },
        args::app(), args::text(command.argument));
}

}  // namespace

std::vector<CommandSpec> relay_services_commands() {
    namespace ai = commands::ai;
    std::vector<CommandSpec> rows;
    for (const auto& command : ai::kSignedServiceCommands)
        rows.push_back(signed_service_row(command));
    rows.push_back(async("get_device_capabilities", 5, ai::get_device_capabilities, args::app()));
    rows.push_back(async("get_price_info", 5, ai::get_price_info, args::app()));
    rows.push_back(async("check_heartbeat", 5, ai::check_heartbeat, args::app()));
    return rows;
}

}  // namespace app_lib
