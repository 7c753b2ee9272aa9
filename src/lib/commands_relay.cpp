// Command rows of the relay connection.
#include "commands/ai_session.h"
#include "lib/tables.h"

namespace app_lib {

std::vector<CommandSpec> relay_commands() {
    namespace ai = commands::ai;
    return {
        async("login", 4, ai::login, args::app(), args::text("username"), args::text("password")),
        async("logout", 4, ai::logout, args::app()),
        sync("get_session_info", 4, ai::get_session_info),
    };
}

}  // namespace app_lib
