#include "commands/assets/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "commands/assets/folder.h"
#include "commands/assets/mime.h"
#include "core/base64.h"
#include "core/media_container.h"
#include "core/os_error.h"
#include "core/random.h"
#include "core/unique_fd.h"
#include "core/uuid.h"
#include "core/write_all.h"

namespace commands::assets {
namespace {

constexpr std::string_view kNotAVideo = "Not a video file: its content is none of MP4, MOV, WebM, Matroska, AVI or OGG";
constexpr std::string_view kNotAudio =
    "Not an audio file: its content is none of MP3, WAV, M4A, AAC, OGG, FLAC, WebM or MP4";

// The extension of a stored file from its bytes, or why the bytes are refused.
using ExtensionOf = std::function<Result<std::string_view>(std::span<const std::uint8_t>)>;

Result<std::string> save_media(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                               const ExtensionOf& extension_of, std::string_view kind) {
    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    std::string file_id = new_random_uuid();
    auto bytes = TRY(map_error(base64_decode(base64), prefix("Failed to decode base64: ")));
    auto path = folder / (file_id + "." + std::string(TRY(extension_of(bytes))));
    TRY(write_file_in_one_pass(path, bytes, fmt::format("Failed to create {} file: ", kind),
                               fmt::format("Failed to write {} file: ", kind)));
    return asset_file_ref(project_id, file_id);
}

// Sound and video are taken only as what their bytes show, and named after that container: a text file
// named clip.webm would otherwise be filed as a video no player can start.
Result<std::string_view> filed_media_extension(std::span<const std::uint8_t> bytes, bool video) {
    const auto container = core::media_container(bytes);
    if (video && (!container || !container->can_hold_video))
        return std::unexpected(std::string(kNotAVideo));
    if (!container)
        return std::unexpected(std::string(kNotAudio));
    return container->extension;
}

}  // namespace

Status write_file_in_one_pass(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              std::string_view create_failure, std::string_view write_failure) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return std::unexpected(std::string(create_failure) + os_error_text(errno));
    TRY(map_error(write_all(fd.get(), bytes), prefix(std::string(write_failure))));
    if (fd.close() != 0)
        return std::unexpected(std::string(write_failure) + os_error_text(errno));
    return {};
}

std::string new_random_uuid() {
    auto random = core::random_bytes(16);
    return format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16));
}

std::string asset_file_ref(std::string_view project_id, std::string_view file_id) {
    return fmt::format("asset:{}/{}", project_id, file_id);
}

Result<std::string> save_asset_audio(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view) {
    return save_media(
        folders, project_id, base64, [](auto bytes) { return filed_media_extension(bytes, false); }, "audio");
}

Result<std::string> save_asset_image(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view mime_type) {
    return save_media(
        folders, project_id, base64,
        [mime_type](auto) -> Result<std::string_view> { return image_extension_for_mime(mime_type); }, "image");
}

Result<std::string> save_asset_video(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view) {
    return save_media(
        folders, project_id, base64, [](auto bytes) { return filed_media_extension(bytes, true); }, "video");
}

}  // namespace commands::assets
