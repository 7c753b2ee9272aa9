// Command rows of the director desk and the voice studio.
#include "director/current_project.h"
#include "director/recorder.h"
#include "director_service/launcher.h"
#include "lib/tables.h"
#include "voice_service/launcher.h"
#include "voice_service/mirror_switch.h"

namespace app_lib {

// Where a function's parameters match the descriptors one for one, it is the body itself, as in
// the two open commands. A lambda stands in where the body needs something the page does not send,
// such as the clock or the store folders.
std::vector<CommandSpec> director_commands() {
    using director::DirectorProject;
    constexpr int kDirector = 10;
    // Makes a new descriptor for each row, but they all look up the same registered object by its
    // type. The key serves the failure text alone. Because a missing state fails before the body
    // runs, bodies may dereference the pointer untested.
    auto project = [] { return args::state<DirectorProject>("directorProject"); };
    return {
        async("open_tarnis_director", kDirector, director_service::open_tarnis_director, args::app(),
              args::text("sessionId"), args::text("brand")),
        async("open_voice_studio", kDirector, voice_service::open_voice_studio, args::app(), args::text("sessionId"),
              args::text("brand"), args::text("comfyUrl"), args::text("indexttsUrl"), args::flag("indexttsEnabled")),
        async(
            "comfy_mirror_indextts_power", kDirector,
            [](const std::string& base_url, bool on) {
                return voice_service::comfy_mirror_indextts_power(base_url, on);
            },
            args::text("baseUrl"), args::flag("on")),
        async(
            "save_director_screenshot", kDirector,
            [](const fw::AppHandle& app, const std::shared_ptr<DirectorProject>& current, const std::string& project_id,
               const std::string& base64, const std::string& file_name, const std::string& mime_type) {
                // args::text copies the base64 text and leaves the payload whole, unlike
                // args::taken_text in the asset saves, so two copies exist while the body runs.
                return director::save_director_screenshot(app, *current, core::system_clock(), project_id, base64,
                                                          file_name, mime_type);
            },
            args::app(), project(), args::text("projectId"), args::text("base64"), args::text("fileName"),
            args::text("mimeType")),
        async(
            "save_director_recording", kDirector,
            [](const fw::AppHandle& app, const std::shared_ptr<DirectorProject>& current, std::string project_id,
               std::string base64, std::string file_name, std::string mime_type, std::optional<std::string> scene_id,
               std::optional<std::string> scene_name, std::optional<std::string> camera_name,
               std::optional<std::string> stage_name) {
                // The braces fill the recording's fields by position. The first four are required
                // texts and the last four optional ones, so a swap within either group would
                // compile unnoticed. The parameters are taken by value so that the long base64
                // text is moved on rather than copied again.
                return director::store_recording_asset(
                    app, *current, core::system_clock(),
                    {std::move(project_id), std::move(base64), std::move(file_name), std::move(mime_type),
                     std::move(scene_id), std::move(scene_name), std::move(camera_name), std::move(stage_name)});
            },
            args::app(), project(), args::text("projectId"), args::text("base64"), args::text("fileName"),
            args::text("mimeType"), args::opt_text("sceneId"), args::opt_text("sceneName"),
            args::opt_text("cameraName"), args::opt_text("stageName")),
        sync(
            "set_director_project_id", kDirector,
            [](const std::shared_ptr<DirectorProject>& current, std::string project_id) {
                // Changes the object that the save rows and debug_list_assets receive. A save task
                // may be under way at that moment, so DirectorProject has to bear use from more
                // than one thread.
                current->set(std::move(project_id));
            },
            project(), args::text("projectId")),
        sync(
            "debug_list_assets", kDirector,
            [](const fw::AppHandle& app, const std::shared_ptr<DirectorProject>& current) {
                return director::debug_list_assets(commands::project_state::store_folders(app), *current);
            },
            args::app(), project()),
    };
}

}  // namespace app_lib
