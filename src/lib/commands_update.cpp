// Command rows of the updater.
#include "commands/update/check.h"
#include "lib/tables.h"

namespace app_lib {

std::vector<CommandSpec> update_commands() {
    namespace update = commands::update;
    return {
        async("check_update", 14, update::check_update, args::app(), args::text("channel")),
        async("check_latest_release_tag", 14, [] { return update::check_latest_release_tag(); }),
    };
}

}  // namespace app_lib
