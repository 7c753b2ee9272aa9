/*
 * Stores images and prepares them for nodes, starting either from raw bytes or from a source
 * string. A source is trimmed and then resolved to bytes and an extension; raw bytes are refused
 * when empty, and their extension is normalised or set to png. The bytes then go to a file write,
 * the image store or prepare_node_image, and the first failing step ends the command with its
 * error. Both storing commands look the file up again after writing. The clock pointer in the
 * settings is used without a test, so it must not be null.
 */
#include "commands/image/commands.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "commands/image/elapsed.h"
#include "commands/image/source.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/text.h"

namespace commands::image {

// Names the file by the digest of its bytes, so the same bytes with the same extension lead to the
// same path. Unlike persist_image_binary it writes the file itself, without the image store, and
// fails when the file cannot be found afterwards.
Result<std::string> persist_image_source(const StoreFolders& folders, const std::string& source,
                                         const std::optional<std::string>& project_root,
                                         const std::optional<std::string>& project_id,
                                         const ImageCommandSettings& settings) {
    auto trimmed = TRY(trimmed_image_source(source));
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    // A missing project id is passed on as an empty string, here and in the other commands.
    auto folder = TRY(resolve_images_dir(folders, project_root, project_id.value_or("")));
    // The resolver's extension is already normalised; it is used as it comes.
    auto path = folder / (content_digest(resolved.bytes) + "." + resolved.extension);
    auto written = write_file_chunked_atomically(path, resolved.bytes, *settings.clock);
    if (!written)
        return std::unexpected("Failed to persist image source: " + written.error());
    // The size logged below is read back from disk, not taken from the bytes in memory.
    struct stat info {};
    const std::string quoted = text::debug_quote(text::path_text(path));
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(fmt::format("persist_image_source VERIFY FAILED {}: {}; dir_first5={}", quoted,
                                           os_error_text(errno), first_entries_text(folder)));
    LOG_INFO(kLogTarget, "persist_image_source ok: {} size={}", quoted, info.st_size);
    return relative_path_text(path, project_root ? std::optional<std::filesystem::path>(*project_root) : std::nullopt);
}

// A failed check after the write does not fail the command: the outcome goes into the logs and the
// stored path is replied either way.
Result<std::string> persist_image_binary(const StoreFolders& folders, const std::vector<std::uint8_t>& bytes,
                                         const std::optional<std::string>& extension,
                                         const std::optional<std::string>& project_root,
                                         const std::optional<std::string>& project_id,
                                         const ImageCommandSettings& settings) {
    const auto& clock = *settings.clock;
    // The steady clock does not jump when the system time is set, so the elapsed time stays
    // meaningful.
    const auto started = clock.steady_now();
    if (bytes.empty())
        return std::unexpected(std::string("Image bytes are empty"));
    // The png default applies when no extension is given at all; an empty one still goes through
    // normalize_extension.
    const std::string ext = extension ? normalize_extension(*extension) : "png";
    auto stored = TRY(persist_generated_image(folders, bytes, ext, project_root, project_id.value_or(""), clock));

    const std::string quoted = text::debug_quote(stored);
    std::string line;
    struct stat info {};
    if (::stat(stored.c_str(), &info) == 0) {
        line = fmt::format("persist_image_binary ok: {} size={}", quoted, info.st_size);
    } else {
        // Kept at once, because building the path and listing the folder may change errno before
        // the text is made.
        const int error = errno;
        // A path without a folder part has an empty parent, which is shown as an empty list rather
        // than listed.
        auto parent = std::filesystem::path(stored).parent_path();
        line = fmt::format("persist_image_binary VERIFY FAILED {}: {}; dir_first5={}", quoted, os_error_text(error),
                           parent.empty() ? std::string("[]") : first_entries_text(parent));
    }
    // When nothing could be appended, the command carries on and the same line still reaches the
    // ordinary log below.
    if (auto log_file = append_persist_debug_log(folders.app_data, line))
        LOG_INFO(kLogTarget, "diagnostic appended: {}", text::debug_quote(text::path_text(*log_file)));
    LOG_INFO(kLogTarget, "{}", line);
    LOG_INFO(kLogTarget, "persist_image_binary done: bytes={}, ext={}, elapsed={}ms", bytes.size(), ext,
             elapsed_ms(clock, started));
    return stored;
}

// Returns the prepared image without a check of its own on disk. The label "binary" tells
// prepare_node_image where the bytes came from; prepare_node_image_source passes "source".
Result<PreparedNodeImage> prepare_node_image_binary(const StoreFolders& folders, const std::vector<std::uint8_t>& bytes,
                                                    const std::optional<std::string>& extension,
                                                    std::optional<std::uint32_t> max_preview_dimension,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings) {
    const auto& clock = *settings.clock;
    const auto started = clock.steady_now();
    if (bytes.empty())
        return std::unexpected(std::string("Image bytes are empty"));
    const std::uint32_t bound = preview_bound(max_preview_dimension);
    const std::string ext = extension ? normalize_extension(*extension) : "png";
    // The project id is handed over as a view of the caller's string, which outlives this call.
    auto prepared = TRY(prepare_node_image(
        folders, {bytes, ext, bound, "binary", project_root, project_id ? std::string_view(*project_id) : ""}, clock));
    LOG_INFO(kLogTarget, "prepare_node_image_binary resolved: bytes={}, ext={}, total={}ms", bytes.size(), ext,
             elapsed_ms(clock, started));
    return prepared;
}

// Resolves the source first and then takes the same path as the binary command, except that the
// extension comes from the resolver and is not normalised again.
Result<PreparedNodeImage> prepare_node_image_source(const StoreFolders& folders, const std::string& source,
                                                    std::optional<std::uint32_t> max_preview_dimension,
                                                    const std::optional<std::string>& project_root,
                                                    const std::optional<std::string>& project_id,
                                                    const ImageCommandSettings& settings) {
    const auto& clock = *settings.clock;
    const auto started = clock.steady_now();
    auto trimmed = TRY(trimmed_image_source(source));
    const std::uint32_t bound = preview_bound(max_preview_dimension);
    // Timed on its own so that the log separates fetching from preparing. The total includes it:
    // 1500 ms of resolving in a total of 2000 ms leaves about 500 ms for the rest.
    const auto resolve_started = clock.steady_now();
    auto resolved = TRY(resolve_image_source(folders, trimmed, settings.remote));
    const auto resolve_ms = elapsed_ms(clock, resolve_started);
    // resolved is not moved from, since the log line below still reads its size and extension.
    auto prepared = TRY(prepare_node_image(folders,
                                           {resolved.bytes, resolved.extension, bound, "source", project_root,
                                            project_id ? std::string_view(*project_id) : ""},
                                           clock));
    LOG_INFO(kLogTarget,
             "prepare_node_image_source resolved: bytes={}, ext={}, "
             "resolve_source={}ms, total={}ms",
             resolved.bytes.size(), resolved.extension, resolve_ms, elapsed_ms(clock, started));
    return prepared;
}

}  // namespace commands::image
