/*
 * Reports, installs and removes the tool as a component, and turns failures into the JSON text of
 * a JimengError. The status is put together from the local files first and the fetched manifest
 * second, then the two versions are compared. Removal goes through reply_on_paths, while status
 * and install convert their errors themselves.
 */
#include "jimeng/component_commands.h"

#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "framework/app.h"
#include "jimeng/command_road.h"
#include "jimeng/install.h"
#include "jimeng/installer.h"
#include "jimeng/log_target.h"
#include "jimeng/manifest_fetch.h"
#include "jimeng/paths.h"
#include "jimeng/runner.h"

namespace jimeng {
namespace {

constexpr std::uint64_t kVersionRunSecs = 60;

// The version the install record names, else the one the tool reports of itself.
std::optional<std::string> installed_version(const JimengPaths& paths, const JimengSettings& settings) {
    // The record saves starting the tool; a run happens only when it cannot be read, and a failed
    // run or a reply without a text version gives none.
    if (auto meta = read_installed_meta(paths))
        return meta->version;
    auto data = run_call({{"version"}, kVersionRunSecs}, paths, settings);
    if (!data || !data->is_object())
        return std::nullopt;
    auto member = data->find("version");
    if (member == data->end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

}  // namespace

Result<JimengCliStatus> jimeng_cli_status(const fw::AppHandle& app) {
    auto paths = resolve_jimeng_paths(app);
    if (!paths)
        return std::unexpected(jimeng_error_to_ipc_string(paths.error()));
    JimengCliStatus status;
    status.installed = jimeng_cli_installed(*paths);
    if (status.installed) {
        status.version = installed_version(*paths, *jimeng_settings(app));
        status.path = text::path_text(jimeng_cli_exe_path(*paths));
    }
    // Three outcomes: a failure is logged and leaves latest unset, a success without a manifest
    // leaves it unset silently, and a manifest is summarized. None of them makes the status fail.
    auto listed = fetch_jimeng_cli_manifest(app);
    if (!listed)
        LOG_INFO(kCommandsLogTarget, "jimeng latest 暂不可得（status 返回 latest=null）: {}", listed.error().message());
    else if (*listed)
        status.latest = summarize_latest(**listed);
    // Needs both versions, so a tool that is not installed shows no update.
    status.update_available =
        status.version && status.latest && compare_versions(*status.version, status.latest->version);
    return status;
}

Result<JimengCliStatus> jimeng_cli_install(const fw::AppHandle& app, const std::string& version) {
    auto installed = install_jimeng_cli(app, version);
    if (!installed)
        return std::unexpected(jimeng_error_to_ipc_string(installed.error()));
    return std::move(*installed);
}

Result<json::Value> jimeng_cli_remove(const fw::AppHandle& app) {
    return reply_on_paths(app, [](const JimengPaths& paths, const JimengSettings&) -> Outcome {
        TRY(remove_jimeng_component(paths.root));
        return json::Value(nullptr);
    });
}

}  // namespace jimeng
