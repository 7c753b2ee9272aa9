// Command rows of the project store. Every body runs on the main thread.
#include "commands/project_state/save.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace project = commands::project_state;

constexpr int kProjectStore = 3;

project::StoreFolders folders(const fw::AppHandle& app) {
    return project::store_folders(app);
}

}  // namespace

std::vector<CommandSpec> project_commands() {
    using project::ProjectRecord;
    return {
        sync(
            "upsert_project_record", kProjectStore,
            [](const fw::AppHandle& app, const ProjectRecord& record) {
                return project::upsert_project_record(folders(app), record);
            },
            args::app(), args::record<ProjectRecord>("record", project::project_record_from_value)),
        sync(
            "delete_project_record", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                return project::delete_project_record(folders(app), id);
            },
            args::app(), args::text("projectId")),
    };
}

}  // namespace app_lib
