// Command rows of image processing. Every command is a task on the worker pool
// that reads its own arguments.
#include "commands/image/clipboard.h"
#include "commands/image/commands.h"
#include "commands/image/crop.h"
#include "commands/image/download.h"
#include "commands/image/file_bytes.h"
#include "commands/image/merge.h"
#include "commands/image/save_out.h"
#include "commands/image/split.h"
#include "commands/image/storyboard_metadata.h"
#include "commands/project_state/store.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace image = commands::image;

using OptText = std::optional<std::string>;
using OptU32 = std::optional<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;
using image::CropImageSourcePayload;
using image::MergeStoryboardImagesPayload;
using image::StoryboardImageMetadata;

// The same number goes to each row of this table; a new image command takes it as well.
constexpr int kImageProcessing = 9;

using commands::project_state::store_folders;

// Gathers the places a picture may be saved to, for the commands that choose the target folder
// themselves. Commands given a target by the page do not need it.
image::SaveFolders save_folders(const fw::AppHandle& app) {
    const auto& paths = app.paths();
    // Filled by position: application data, downloads, desktop, home. A change in the field order
    // of SaveFolders must be matched here, or pictures would land in the wrong folder with no
    // compile error.
    return {paths.app_data, paths.downloads, paths.desktop, paths.home};
}

}  // namespace

// Each descriptor feeds the lambda parameter at the same position. Where a body takes the
// project's root and id, they come last and in that order; both are optional texts, so a swap
// would compile and misplace the files. read_image_file_bytes and load_image take the reply room
// in place of the application handle, since they send file contents back.
std::vector<CommandSpec> image_commands() {
    // A vector built from a braced list copies its elements, so CommandSpec must stay copyable,
    // and so must anything a body captures.
    return {
        async(
            "persist_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const OptText& root, const OptText& id) {
                // Both projectRoot and projectId may be left out; the body then gets two empty
                // optionals and has to choose the place itself. The source text is passed on as it
                // came, with no check of its form in the row.
                return image::persist_image_source(store_folders(app), source, root, id);
            },
            args::app(), args::text("source"), args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "persist_image_binary", kImageProcessing,
            [](const fw::AppHandle& app, const Bytes& bytes, const OptText& extension, const OptText& root,
               const OptText& id) {
                // The bytes must come as a member of a JSON payload. A raw bytes payload is
                // refused by lookup before the body runs, as it has no keys and the other
                // arguments could not be read from it.
                return image::persist_image_binary(store_folders(app), bytes, extension, root, id);
            },
            args::app(), args::bytes("bytes"), args::opt_text("extension"), args::opt_text("projectRoot"),
            args::opt_text("projectId")),
        async(
            "prepare_node_image_binary", kImageProcessing,
            [](const fw::AppHandle& app, const Bytes& bytes, const OptText& extension,
               std::optional<std::uint32_t> max_preview, const OptText& root, const OptText& id) {
                // An absent or null maxPreviewDimension arrives as an empty optional, so the
                // default size is the callee's to choose; the row puts no number in its place.
                return image::prepare_node_image_binary(store_folders(app), bytes, extension, max_preview, root, id);
            },
            args::app(), args::bytes("bytes"), args::opt_text("extension"), args::opt_u32("maxPreviewDimension"),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "prepare_node_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, std::optional<std::uint32_t> max_preview,
               const OptText& root, const OptText& id) {
                // Differs from the binary form in its input: one source text replaces the bytes
                // and the extension. The preview limit and the project arguments keep the same
                // keys, so the page can send them alike to both.
                return image::prepare_node_image_source(store_folders(app), source, max_preview, root, id);
            },
            args::app(), args::text("source"), args::opt_u32("maxPreviewDimension"), args::opt_text("projectRoot"),
            args::opt_text("projectId")),
        async(
            "split_image", kImageProcessing,
            [](const std::string& base64, std::uint32_t rows, std::uint32_t cols, OptU32 thickness) {
                // The braces build the split options by position. A page sending rows 2, cols 3
                // and no lineThickness gives {2, 3, empty}; with the first two swapped, the same
                // request would cut three rows of two. The picture itself is in the request, so no
                // store folders are needed.
                return image::split_image(base64, {rows, cols, thickness});
            },
            args::text("imageBase64"), args::u32("rows"), args::u32("cols"), args::opt_u32("lineThickness")),
        async(
            "split_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, std::uint32_t rows, std::uint32_t cols,
               OptU32 thickness, const OptText& root, const OptText& id) {
                // The options are built in the same order as for split_image, so the two commands
                // cut alike for equal numbers; change both together.
                return image::split_image_source(store_folders(app), source, {rows, cols, thickness}, root, id);
            },
            args::app(), args::text("source"), args::u32("rows"), args::u32("cols"), args::opt_u32("lineThickness"),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "crop_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const CropImageSourcePayload& payload, const OptText& root,
               const OptText& id) { return image::crop_image_source(store_folders(app), payload, root, id); },
            args::app(), args::record<CropImageSourcePayload>("payload", json::from_value<CropImageSourcePayload>),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "merge_storyboard_images", kImageProcessing,
            [](const fw::AppHandle& app, const MergeStoryboardImagesPayload& payload, const OptText& root,
               const OptText& id) { return image::merge_storyboard_images(store_folders(app), payload, root, id); },
            args::app(),
            args::record<MergeStoryboardImagesPayload>("payload", json::from_value<MergeStoryboardImagesPayload>),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "read_storyboard_image_metadata", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source) {
                return image::read_storyboard_image_metadata(store_folders(app), source);
            },
            args::app(), args::text("source")),
        async(
            "embed_storyboard_image_metadata", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const StoryboardImageMetadata& metadata,
               const OptText& root, const OptText& id) {
                // The metadata is converted before the body starts, so a record that does not
                // parse is answered with the "invalid args" text and the source picture is not
                // touched. Unlike the reading command above, this one takes the project arguments.
                return image::embed_storyboard_image_metadata(store_folders(app), source, metadata, root, id);
            },
            args::app(), args::text("source"),
            args::record<StoryboardImageMetadata>("metadata", json::from_value<StoryboardImageMetadata>),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "read_image_file_bytes", kImageProcessing,
            [](const std::string& path, const fw::ReplyRoom& room) { return image::read_image_file_bytes(path, room); },
            args::text("imagePath"), args::reply_room()),
        async(
            "load_image", kImageProcessing,
            [](const std::string& path, const fw::ReplyRoom& room) { return image::load_image(path, room); },
            args::text("filePath"), args::reply_room()),
        async(
            "copy_image_source_to_clipboard", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source) {
                // The clipboard settings are made inside the body, so each copy gets them anew.
                // Built once with the table, they would stay as they were at that moment for the
                // whole run.
                return image::copy_image_source_to_clipboard(store_folders(app), source,
                                                             image::ClipboardSettings::from_environment());
            },
            args::app(), args::text("source")),
        async(
            "save_image_source_to_app_debug_dir", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const OptText& category, const OptText& name) {
                // Two sets of folders go in, first the save folders and then the store folders.
                // category and suggestedFileName are both optional texts, so their order here is
                // all that tells them apart.
                return image::save_image_source_to_app_debug_dir(save_folders(app), store_folders(app), source,
                                                                 category, name);
            },
            args::app(), args::text("source"), args::opt_text("category"), args::opt_text("suggestedFileName")),
        async(
            "save_image_source_to_directory", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const std::string& dir, const OptText& name) {
                // The page names the folder and must do so: without targetDir the command is
                // refused. The file name is merely a suggestion and may be absent.
                return image::save_image_source_to_directory(store_folders(app), source, dir, name);
            },
            args::app(), args::text("source"), args::text("targetDir"), args::opt_text("suggestedFileName")),
        async(
            "save_image_source_to_downloads", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const OptText& name) {
                // The page cannot name a folder here; the target comes from save_folders, and the
                // request adds at most a suggested file name.
                return image::save_image_source_to_downloads(save_folders(app), store_folders(app), source, name);
            },
            args::app(), args::text("source"), args::opt_text("suggestedFileName")),
        async(
            "save_image_source_to_path", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const std::string& path) {
                // Takes one complete target path, so there is no suggested name to fall back on: a
                // missing targetPath ends the command before the source is read.
                return image::save_image_source_to_path(store_folders(app), source, path);
            },
            args::app(), args::text("source"), args::text("targetPath")),
        async(
            "download_asset_to_path", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& url, const std::string& path) {
                // Source and target are both required plain texts, in the order url, then path;
                // reversed, they would still compile.
                return image::download_asset_to_path(store_folders(app), url, path);
            },
            args::app(), args::text("url"), args::text("targetPath")),
        async(
            "download_asset_to_local", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& url, const OptText& root, const OptText& id) {
                // Takes no target path, unlike the command above: the project's root and id,
                // either of which may be absent, are all the page can say about the place.
                return image::download_asset_to_local(store_folders(app), url, root, id);
            },
            args::app(), args::text("url"), args::opt_text("projectRoot"), args::opt_text("projectId")),
    };
}

}  // namespace app_lib
