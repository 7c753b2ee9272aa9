// Command rows of image processing. Every command is a task on the worker pool
// that reads its own arguments.
#include "commands/image/commands.h"
#include "commands/project_state/store.h"
#include "lib/tables.h"

namespace app_lib {
namespace {

namespace image = commands::image;

using OptText = std::optional<std::string>;
using Bytes = std::vector<std::uint8_t>;

constexpr int kImageProcessing = 9;

commands::project_state::StoreFolders folders(const fw::AppHandle& app) {
    return commands::project_state::store_folders(app);
}

}  // namespace

std::vector<CommandSpec> image_commands() {
    return {
        async(
            "persist_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, const OptText& root, const OptText& id) {
                return image::persist_image_source(folders(app), source, root, id);
            },
            args::app(), args::text("source"), args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "persist_image_binary", kImageProcessing,
            [](const fw::AppHandle& app, const Bytes& bytes, const OptText& extension, const OptText& root,
               const OptText& id) { return image::persist_image_binary(folders(app), bytes, extension, root, id); },
            args::app(), args::bytes("bytes"), args::opt_text("extension"), args::opt_text("projectRoot"),
            args::opt_text("projectId")),
        async(
            "prepare_node_image_binary", kImageProcessing,
            [](const fw::AppHandle& app, const Bytes& bytes, const OptText& extension,
               std::optional<std::uint32_t> max_preview, const OptText& root, const OptText& id) {
                return image::prepare_node_image_binary(folders(app), bytes, extension, max_preview, root, id);
            },
            args::app(), args::bytes("bytes"), args::opt_text("extension"), args::opt_u32("maxPreviewDimension"),
            args::opt_text("projectRoot"), args::opt_text("projectId")),
        async(
            "prepare_node_image_source", kImageProcessing,
            [](const fw::AppHandle& app, const std::string& source, std::optional<std::uint32_t> max_preview,
               const OptText& root, const OptText& id) {
                return image::prepare_node_image_source(folders(app), source, max_preview, root, id);
            },
            args::app(), args::text("source"), args::opt_u32("maxPreviewDimension"), args::opt_text("projectRoot"),
            args::opt_text("projectId")),
    };
}

}  // namespace app_lib
