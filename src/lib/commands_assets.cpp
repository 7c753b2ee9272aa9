// Command rows of the asset library: the asset table and the asset files, whose bodies run on the main
// thread, and the downloads, voice tones and voice design, which run as tasks.
#include "commands/assets/download.h"
#include "commands/assets/file_ref.h"
#include "commands/assets/files.h"
#include "commands/assets/listing.h"
#include "commands/assets/table.h"
#include "commands/assets/voice_design.h"
#include "commands/assets/voice_tone.h"
#include "lib/tables.h"
#include "voice_service/handle.h"

namespace app_lib {
namespace {

namespace assets = commands::assets;

// The rows of this table pass this one number, directly or through the two helpers below, so a row
// added here takes it too.
constexpr int kAssetLibrary = 8;

using commands::project_state::store_folders;

using Settings = std::shared_ptr<const assets::AssetSettings>;

// The asset library's settings: the ones a test registered on the application, else the product's with
// the voice studio at the port this run's voice sidecar is given.
struct SettingsArg {
    using value_type = Settings;
    // A label of the descriptor, not a payload member: read never calls lookup, so nothing the
    // page sends can supply or replace these settings.
    std::string_view key = "settings";
    // Both paths return an object, so bodies may dereference the pointer without a test. A missing
    // state is no failure here, unlike args::State, which refuses the command when its state is
    // not registered.
    Result<value_type> read(const args::Context& context) const {
        const auto& app = context.request.app;
        // A registered object wins as a whole: the voice sidecar's port is not merged into it, so
        // whoever registers one must set voice_studio_url too where it matters.
        if (auto settings = app.try_state<assets::AssetSettings>())
            return settings;
        // Made afresh for each call and owned by the returned pointer, so the port is the one in
        // force at that call and one task's settings are not shared with another's.
        auto settings = std::make_shared<assets::AssetSettings>();
        // Without a registered voice sidecar the address keeps the default that AssetSettings
        // gives it, and the command still runs.
        if (auto voice = app.try_state<voice_service::TarnisVoiceSidecar>())
            settings->voice_studio_url = sidecar::sidecar_origin(voice->settings.voice.port);
        return settings;
    }
};

using SaveBody = Result<std::string> (*)(const assets::StoreFolders&, std::string_view, std::string_view,
                                         std::string_view, std::string_view);

// One row shape for the three kinds of media; just the name and the save function differ. The four
// texts after the folders share a type, so the compiler would not notice a swap: descriptors,
// lambda parameters and SaveBody must all keep the order project id, base64, file name, MIME type.
CommandSpec save_command(std::string_view name, SaveBody save) {
    // Arguments are read in order, so fileName and mimeType come after base64 has been taken. If
    // one of them is missing, the command fails with the text already gone from the payload, and
    // the same request cannot be read a second time.
    return sync(
        name, kAssetLibrary,
        [save](const fw::AppHandle& app, const std::string& project_id, const std::string& base64,
               const std::string& file_name, const std::string& mime_type) {
            // The lambda holds the function pointer by value, as the row outlives this helper. The
            // function gets views of strings that belong to the call, so a SaveBody must copy
            // whatever it keeps beyond its return.
            return save(store_folders(app), project_id, base64, file_name, mime_type);
        },
        // The file's text is taken over, not copied: it can be hundreds of megabytes.
        args::app(), args::text("projectId"), args::taken_text("base64"), args::text("fileName"),
        args::text("mimeType"));
}

// The image, audio and video names share this body and pass on nothing but fileRef. The row does
// not compare the kind of the file with the name the page called: a video's reference sent to
// get_image_file_url goes to the same function.
CommandSpec file_url_command(std::string_view name) {
    return sync(
        name, kAssetLibrary,
        [](const fw::AppHandle& app, const std::string& file_ref) {
            return assets::asset_file_url(store_folders(app), file_ref);
        },
        args::app(), args::text("fileRef"));
}

}  // namespace

// The quoted texts in the descriptors are the keys the page must send; the lambda's parameter
// names are local. The two downloads both call their parameter url, yet one reads audioUrl and the
// other videoUrl, and a failure names the key, not the parameter.
std::vector<CommandSpec> asset_commands() {
    using assets::AssetRecord;
    return {
        sync(
            "upsert_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const AssetRecord& asset) {
                // The record is parsed before the body runs, so a malformed one never reaches the
                // table: the reply then starts with "invalid args `asset` for command
                // `upsert_asset`" and ends with the reader's own detail.
                return assets::upsert_asset(store_folders(app), asset);
            },
            args::app(), args::record<AssetRecord>("asset", assets::asset_record_from_value)),
        sync(
            "list_project_assets", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& project_id) {
                return assets::list_project_assets(store_folders(app), project_id);
            },
            args::app(), args::text("projectId")),
        inline_command(
            "get_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& asset_id) {
                return assets::get_asset(store_folders(app), asset_id);
            },
            args::app(), args::text("assetId")),
        sync(
            "delete_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& asset_id) {
                return assets::delete_asset(store_folders(app), asset_id);
            },
            args::app(), args::text("assetId")),
        sync(
            "delete_project_assets", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& project_id) {
                return assets::delete_project_assets(store_folders(app), project_id);
            },
            args::app(), args::text("projectId")),
        save_command("save_asset_audio", assets::save_asset_audio),
        save_command("save_asset_image", assets::save_asset_image),
        save_command("save_asset_video", assets::save_asset_video),
        file_url_command("get_image_file_url"),
        file_url_command("get_audio_file_url"),
        file_url_command("get_video_file_url"),
        sync(
            "list_all_asset_files", kAssetLibrary,
            [](const fw::AppHandle& app) { return assets::list_all_asset_files(store_folders(app)); }, args::app()),
        sync(
            "delete_asset_file", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& file_id) {
                // Takes fileId, where delete_asset takes assetId. Both arrive as plain strings, so
                // passing one for the other would compile and fail only at run time, if at all.
                return assets::delete_asset_file(store_folders(app), file_id);
            },
            args::app(), args::text("fileId")),
        sync(
            "cleanup_unused_asset_files", kAssetLibrary,
            [](const fw::AppHandle& app) { return assets::cleanup_unused_asset_files(store_folders(app)); },
            args::app()),
        async(
            "download_audio_from_url", kAssetLibrary,
            [](const fw::AppHandle& app, const Settings& settings, const std::string& project_id,
               const std::string& url) {
                // The task holds the settings through a shared pointer, so they last for the whole
                // download even if the registered state were let go meanwhile.
                return assets::download_audio_from_url(store_folders(app), *settings, project_id, url);
            },
            args::app(), SettingsArg(), args::text("projectId"), args::text("audioUrl")),
        async(
            "download_remote_video_to_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const Settings& settings, const std::string& project_id,
               const std::string& url) {
                return assets::download_remote_video_to_asset(store_folders(app), *settings, project_id, url);
            },
            args::app(), SettingsArg(), args::text("projectId"), args::text("videoUrl")),
        async(
            "voice_send_tone_to_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const Settings& settings, const std::string& project_id,
               const std::string& media_path, const std::string& character_name, const std::string& instruct,
               const std::optional<double>& duration) {
                // A duration that is absent or null arrives as an empty optional, not as zero, so
                // the callee can tell an unknown length from a length of 0. The other texts are
                // required and refused when left out.
                return assets::store_voice_tone_asset(store_folders(app), *settings, project_id, media_path,
                                                      character_name, instruct, duration);
            },
            args::app(), SettingsArg(), args::text("projectId"), args::text("mediaPath"), args::text("characterName"),
            args::text("instruct"), args::opt_f64("duration")),
        async(
            "comfyui_generate_voice", kAssetLibrary,
            [](const fw::AppHandle& app, const Settings& settings, const std::string& project_id,
               const std::string& base_url, const std::string& voice_name, const std::string& voice_prompt) {
                // The ComfyUI address comes from the page with each call, whereas the voice
                // studio's address travels inside the settings; the two must not be confused.
                return assets::run_comfyui_voice_design(store_folders(app), *settings, project_id, base_url, voice_name,
                                                        voice_prompt);
            },
            args::app(), SettingsArg(), args::text("projectId"), args::text("comfyuiBaseUrl"), args::text("voiceName"),
            args::text("voicePrompt")),
    };
}

}  // namespace app_lib
