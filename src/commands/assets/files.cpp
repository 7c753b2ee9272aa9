/*
 * Stores base64 media as new files and provides the file writing beneath that. Each public save
 * function only picks an extension and a word for the error texts; save_media then finds the
 * folder, checks the text, decodes it into the file and returns the reference.
 * write_file_in_pieces owns the file's life from opening to closing, and a file that is not
 * completed is removed.
 */
#include "commands/assets/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "commands/assets/folder.h"
#include "commands/assets/mime.h"
#include "core/base64.h"
#include "core/os_error.h"
#include "core/random.h"
#include "core/unfinished_file.h"
#include "core/unique_fd.h"
#include "core/uuid.h"
#include "core/write_all.h"

namespace commands::assets {
namespace {

// The bytes are decoded a piece at a time straight into the file, so that a large video is never held
// decoded beside its text.
constexpr std::size_t kDecodePieceBytes = 1u << 20;

// The reference is returned only after the file has been written and closed, so a caller never
// holds one for a save that failed.
Result<std::string> save_media(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                               std::string_view extension, std::string_view kind) {
    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    std::string file_id = new_random_uuid();
    auto path = folder / (file_id + "." + std::string(extension));
    // The whole text is read before the file is made: a text that does not decode leaves no file behind.
    TRY(map_error(base64_check(base64), prefix("Failed to decode base64: ")));
    TRY(write_file_in_pieces(
        path,
        [&](const PieceWriter& write) {
            // This is the second pass over the text; at most kDecodePieceBytes (1,048,576) decoded
            // bytes are asked for in each piece.
            return base64_decode_pieces(base64, kDecodePieceBytes, [&](auto piece) { return write(piece); });
        },
        fmt::format("Failed to create {} file: ", kind), fmt::format("Failed to write {} file: ", kind)));
    return asset_file_ref(project_id, file_id);
}

}  // namespace

Status write_file_in_pieces(const std::filesystem::path& path, const std::function<Status(const PieceWriter&)>& produce,
                            std::string_view create_failure, std::string_view write_failure) {
    // O_TRUNC empties a file already at this path, and O_CLOEXEC keeps the descriptor from
    // programs started meanwhile.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return std::unexpected(std::string(create_failure) + os_error_text(errno));
    // A file cut short (a full disk) or left empty would be taken for the stored media: it goes.
    UnfinishedFile made(path.string());
    // Only errors of write_all get the write_failure text. An error that the producer makes itself
    // passes through unchanged, so a decoding fault is not reported as a disk fault.
    TRY(produce([&](std::span<const std::uint8_t> piece) {
        return map_error(write_all(fd.get(), piece), prefix(std::string(write_failure)));
    }));
    // Some file systems report a failed write only at close, so the result is checked while the
    // file can still be removed.
    if (fd.close() != 0)
        return std::unexpected(std::string(write_failure) + os_error_text(errno));
    // From here the file is kept; every earlier return after its creation leaves `made`
    // unfinished.
    made.finish();
    return {};
}

Status write_file_in_one_pass(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              std::string_view create_failure, std::string_view write_failure) {
    return write_file_in_pieces(
        path, [&](const PieceWriter& write) { return write(bytes); }, create_failure, write_failure);
}

std::string new_random_uuid() {
    auto random = core::random_bytes(16);
    // The fixed-size span needs exactly the 16 bytes requested above, which is the size of a UUID.
    return format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16));
}

std::string asset_file_ref(std::string_view project_id, std::string_view file_id) {
    // Ids "p1" and "f1" give "asset:p1/f1", the form parse_asset_file_ref takes apart. The
    // extension is left out because the lookup matches names by id.
    return fmt::format("asset:{}/{}", project_id, file_id);
}

Result<std::string> save_asset_audio(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view mime_type) {
    // An unknown audio type is still stored, with the extension "bin".
    return save_media(folders, project_id, base64, audio_extension_for_mime(mime_type, "bin"), "audio");
}

Result<std::string> save_asset_image(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view mime_type) {
    return save_media(folders, project_id, base64, image_extension_for_mime(mime_type), "image");
}

Result<std::string> save_asset_video(const StoreFolders& folders, std::string_view project_id, std::string_view base64,
                                     std::string_view, std::string_view mime_type) {
    return save_media(folders, project_id, base64, video_extension_for_mime(mime_type), "video");
}

}  // namespace commands::assets
