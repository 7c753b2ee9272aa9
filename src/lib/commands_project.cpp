// Command rows of the project store: projects, project folders, the model workbench and storyboard
// folders. Every body runs on the main thread.
#include "commands/dir_scan/scan.h"
#include "commands/model_workbench/store.h"
#include "commands/project_state/folders.h"
#include "commands/project_state/read.h"
#include "commands/project_state/save.h"
#include "commands/project_state/update.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace project = commands::project_state;
namespace workbench = commands::model_workbench;
namespace dir_scan = commands::dir_scan;

using OptText = std::optional<std::string>;

// The number that each row of this table carries after its name, kept in one constant so the rows
// can't drift apart.
constexpr int kProjectStore = 3;

using commands::project_state::store_folders;

// Carries the caller's choice of reply form next to the import's outcome, because the choice is
// known only in the command body while the text is made afterwards by `to_json_text`.
struct ImportReply {
    project::ImportOutcome outcome;
    bool report_skipped = false;
};
// The inner `to_json_text` resolves to the overload for `ImportOutcome`, so this doesn't call
// itself. The two forms differ in shape: the flag gives the whole outcome, its absence just the
// value of `imported`, so changing the default would break callers that expect the short form.
std::string to_json_text(const ImportReply& reply) {
    return reply.report_skipped ? to_json_text(reply.outcome) : reply_json(reply.outcome.imported);
}

}  // namespace

// The rows work on different places. Project rows resolve their folders from the application
// through `store_folders`, workbench rows pass `app_data` directly, and the custom directory rows
// use the root path sent by the caller.
std::vector<CommandSpec> project_commands() {
    using project::ProjectRecord;
    using workbench::MwJobRecord;
    using workbench::MwPlanRecord;
    // Keys such as `projectId` are the names callers send; the values reach the lambda by
    // position, not by name. Many neighbouring parameters are strings, so exchanging `projectId`
    // and `name` in a row would still compile and would silently swap the two values.
    return {
        sync(
            "upsert_project_record", kProjectStore,
            [](const fw::AppHandle& app, const ProjectRecord& record) {
                // The folders are resolved on each call, since the table is built without an
                // application handle. The record arrives already converted by
                // `project_record_from_value`.
                return project::upsert_project_record(store_folders(app), record);
            },
            args::app(), args::record<ProjectRecord>("record", project::project_record_from_value)),
        sync(
            "delete_project_record", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                return project::delete_project_record(store_folders(app), id);
            },
            args::app(), args::text("projectId")),
        sync(
            "get_project_record", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                return project::get_project_record(store_folders(app), id);
            },
            args::app(), args::text("projectId")),
        sync(
            "list_project_summaries", kProjectStore,
            [](const fw::AppHandle& app) { return project::list_project_summaries(store_folders(app)); }, args::app()),
        sync(
            "update_project_meta_record", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id, const std::string& name, const OptText& category,
               std::int64_t updated_at) {
                // A category that isn't sent arrives as `nullopt`, which stays distinct from an
                // empty string. The update time is the caller's; no clock is read here.
                return project::update_project_meta_record(store_folders(app), id, name, category, updated_at);
            },
            args::app(), args::text("projectId"), args::text("name"), args::opt_text("category"),
            args::i64("updatedAt")),
        sync(
            "update_project_script_binding", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id, const OptText& name, const OptText& dir) {
                // Name and directory are optional independently of each other, so the store can
                // receive one without the other.
                return project::update_project_script_binding(store_folders(app), id, name, dir);
            },
            args::app(), args::text("projectId"), args::opt_text("scriptProjectName"),
            args::opt_text("scriptProjectDir")),
        inline_command(
            "update_project_comic_binding", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id, const OptText& name, const OptText& dir) {
                // Same shape as the script binding with the comic pair of keys, but this is the
                // one row of the table registered through `inline_command`.
                return project::update_project_comic_binding(store_folders(app), id, name, dir);
            },
            args::app(), args::text("projectId"), args::opt_text("comicProjectName"),
            args::opt_text("comicProjectDir")),
        sync(
            "update_project_viewport_record", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id, const std::string& viewport) {
                // The viewport travels as a string that is passed on unparsed, so this row does
                // not check that it holds valid JSON.
                return project::update_project_viewport_record(store_folders(app), id, viewport);
            },
            args::app(), args::text("projectId"), args::text("viewportJson")),
        sync(
            "get_default_project_dir", kProjectStore,
            [](const fw::AppHandle& app) { return project::get_default_project_dir(store_folders(app)); }, args::app()),
        sync(
            "init_custom_project_directory", kProjectStore,
            [](const fw::AppHandle&, const std::string& root, const std::string& id) {
                // The directory is determined by the root and id alone, so the handle is unused.
                // Its unnamed parameter still has to stay while the row lists `args::app()`,
                // because descriptors are matched by position.
                return project::init_custom_project_directory(root, id);
            },
            args::app(), args::text("rootPath"), args::text("projectId")),
        sync(
            "delete_custom_project_directory", kProjectStore,
            [](const fw::AppHandle&, const std::string& root, const std::string& id) {
                // Takes the same root and id pair as `init_custom_project_directory`. It receives
                // no store folders; removing a record from the store goes through
                // `delete_project_record`.
                return project::delete_custom_project_directory(root, id);
            },
            args::app(), args::text("rootPath"), args::text("projectId")),
        // The summaries alone, as callers know the reply; with `reportSkipped` the folders passed over too.
        sync(
            "import_project_from_directory", kProjectStore,
            [](const fw::AppHandle& app, const std::string& root,
               const std::optional<bool>& report_skipped) -> Result<ImportReply> {
                // A failed import returns its error from here, so an `ImportReply` exists only for
                // an import that succeeded. The lambda spells out its return type because the
                // error and the reply are returned as different types.
                auto outcome = TRY(project::import_project_from_directory(store_folders(app), root));
                // A missing `reportSkipped` counts as false and so selects the short reply, the
                // same as sending false.
                return ImportReply{std::move(outcome), report_skipped.value_or(false)};
            },
            args::app(), args::text("rootPath"), args::opt_flag("reportSkipped")),
        sync(
            "list_mw_jobs", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                // Workbench functions take the application data folder itself rather than the
                // project store's folders.
                return workbench::list_mw_jobs(app.paths().app_data, id);
            },
            args::app(), args::text("projectId")),
        sync(
            "upsert_mw_job", kProjectStore,
            [](const fw::AppHandle& app, const MwJobRecord& job) {
                return workbench::upsert_mw_job(app.paths().app_data, job);
            },
            args::app(), args::record<MwJobRecord>("job", workbench::mw_job_from_value)),
        sync(
            "delete_mw_job", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                // No project id is passed, so the job id alone has to identify the job among those
                // of all projects.
                return workbench::delete_mw_job(app.paths().app_data, id);
            },
            args::app(), args::text("jobId")),
        sync(
            "list_mw_plans", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                return workbench::list_mw_plans(app.paths().app_data, id);
            },
            args::app(), args::text("projectId")),
        sync(
            "upsert_mw_plan", kProjectStore,
            [](const fw::AppHandle& app, const MwPlanRecord& plan) {
                return workbench::upsert_mw_plan(app.paths().app_data, plan);
            },
            args::app(), args::record<MwPlanRecord>("plan", workbench::mw_plan_from_value)),
        sync(
            "delete_mw_plan", kProjectStore,
            [](const fw::AppHandle& app, const std::string& id) {
                // As with jobs, the plan id has to be enough on its own to find the plan.
                return workbench::delete_mw_plan(app.paths().app_data, id);
            },
            args::app(), args::text("planId")),
        sync("scan_storyboard_directory", kProjectStore, dir_scan::scan_storyboard_directory, args::text("path")),
        // Off the command thread: the file is the user's choice, and a slow disk must not stall the others.
        async(
            "read_text_file", kProjectStore,
            [](const std::string& path, const fw::ReplyRoom& room) { return dir_scan::read_text_file(path, room); },
            args::text("path"), args::reply_room()),
    };
}

}  // namespace app_lib
