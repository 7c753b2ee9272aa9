// Command rows of the asset library: the asset table and the asset files. Every body runs on the main
// thread.
#include "commands/assets/file_ref.h"
#include "commands/assets/files.h"
#include "commands/assets/listing.h"
#include "commands/assets/table.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace assets = commands::assets;

constexpr int kAssetLibrary = 8;

assets::StoreFolders folders(const fw::AppHandle& app) {
    return commands::project_state::store_folders(app);
}

using SaveBody = Result<std::string> (*)(const assets::StoreFolders&, std::string_view, std::string_view,
                                         std::string_view, std::string_view);

CommandSpec save_command(std::string_view name, SaveBody save) {
    return sync(
        name, kAssetLibrary,
        [save](const fw::AppHandle& app, const std::string& project_id, const std::string& base64,
               const std::string& file_name,
               const std::string& mime_type) { return save(folders(app), project_id, base64, file_name, mime_type); },
        args::app(), args::text("projectId"), args::text("base64"), args::text("fileName"), args::text("mimeType"));
}

CommandSpec file_url_command(std::string_view name) {
    return sync(
        name, kAssetLibrary,
        [](const fw::AppHandle& app, const std::string& file_ref) {
            return assets::asset_file_url(folders(app), file_ref);
        },
        args::app(), args::text("fileRef"));
}

}  // namespace

std::vector<CommandSpec> asset_commands() {
    using assets::AssetRecord;
    return {
        sync(
            "upsert_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const AssetRecord& asset) {
                return assets::upsert_asset(folders(app), asset);
            },
            args::app(), args::record<AssetRecord>("asset", assets::asset_record_from_value)),
        sync(
            "list_project_assets", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& project_id) {
                return assets::list_project_assets(folders(app), project_id);
            },
            args::app(), args::text("projectId")),
        inline_command(
            "get_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& asset_id) {
                return assets::get_asset(folders(app), asset_id);
            },
            args::app(), args::text("assetId")),
        sync(
            "delete_asset", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& asset_id) {
                return assets::delete_asset(folders(app), asset_id);
            },
            args::app(), args::text("assetId")),
        sync(
            "delete_project_assets", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& project_id) {
                return assets::delete_project_assets(folders(app), project_id);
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
            [](const fw::AppHandle& app) { return assets::list_all_asset_files(folders(app)); }, args::app()),
        sync(
            "delete_asset_file", kAssetLibrary,
            [](const fw::AppHandle& app, const std::string& file_id) {
                return assets::delete_asset_file(folders(app), file_id);
            },
            args::app(), args::text("fileId")),
        sync(
            "cleanup_unused_asset_files", kAssetLibrary,
            [](const fw::AppHandle& app) { return assets::cleanup_unused_asset_files(folders(app)); }, args::app()),
    };
}

}  // namespace app_lib
