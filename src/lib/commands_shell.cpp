// Command rows of the application shell.
#include "commands/logs.h"
#include "commands/system_info.h"
#include "lib.h"
#include "lib/tables.h"

namespace app_lib {

using commands::logs::LogBuffer;
using commands::logs::ProjectLogWriter;

// The log functions take the object itself, so their rows wrap them in lambdas that dereference
// the shared state. `frontend_ready` and `exit_app` need just the handle and are registered
// directly.
std::vector<CommandSpec> shell_commands() {
    namespace logs = commands::logs;
    return {
        sync("frontend_ready", 1, frontend_ready, args::app()),
        sync("exit_app", 1, exit_app, args::app()),
        sync(
            "get_recent_logs", 1, [](const std::shared_ptr<LogBuffer>& b) { return logs::get_recent_logs(*b); },
            args::state<LogBuffer>("logBuffer")),
        sync(
            "clear_logs", 1, [](const std::shared_ptr<LogBuffer>& b) { logs::clear_logs(*b); },
            args::state<LogBuffer>("logBuffer")),
        sync(
            "set_current_project_log_dir", 1,
            [](const std::string& dir, const std::shared_ptr<ProjectLogWriter>& w) {
                // The row supplies the directory first and the writer second, while the log
                // function wants the writer first, so the lambda swaps them. Reordering the
                // descriptors means reordering the lambda's parameters too.
                return logs::set_current_project_log_dir(*w, dir);
            },
            args::text("projectDir"), args::state<ProjectLogWriter>("writer")),
        sync(
            "clear_current_project_log_dir", 1,
            [](const std::shared_ptr<ProjectLogWriter>& w) { logs::clear_current_project_log_dir(*w); },
            args::state<ProjectLogWriter>("writer")),
        sync("get_runtime_system_info", 1, commands::system_info::get_runtime_system_info),
    };
}

}  // namespace app_lib
