#include "commands/image/store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/image/source_text.h"
#include "commands/project_state/folders.h"
#include "core/atomic_file.h"
#include "core/hex.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_component.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace commands::image {
namespace {

// An existing content-named file is trusted only when it is a regular file holding as many bytes; a
// file cut short by a failed write, or a folder of that name, is not the stored image.
bool holds_stored_image(const std::filesystem::path& path, std::size_t size) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size;
}

}  // namespace

Result<std::filesystem::path> resolve_images_dir(const StoreFolders& folders,
                                                 const std::optional<std::string>& project_root,
                                                 std::string_view project_id) {
    if (!project_id.empty())
        TRY(check_path_component("project id", project_id));
    std::filesystem::path folder;
    if (project_root) {
        folder = std::filesystem::path(*project_root) / std::string(project_id) / "images";
    } else {
        // The folder itself, not its reply text: a name the text could not carry whole stays found.
        auto default_dir = TRY(project_state::default_data_dir(folders));
        folder =
            text::trim(project_id).empty() ? default_dir / "images" : default_dir / std::string(project_id) / "images";
        LOG_INFO(kLogTarget, "resolve_images_dir: default project -> {}", text::path_text(folder));
    }
    // The page names every image stored here: a folder it cannot name is refused before anything is
    // made or written in it, never answered as refused after the write.
    TRY(text::page_path_text(folder));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("Failed to create images dir: " + os_error_text(error));
    return folder;
}

std::string content_digest(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return hex_encode(std::span(digest.data(), length));
}

std::string content_file_name(std::span<const std::uint8_t> bytes, std::string_view extension) {
    return content_digest(bytes) + "." + normalize_extension(extension);
}

Result<std::string> persist_generated_image(const StoreFolders& folders, std::span<const std::uint8_t> bytes,
                                            std::string_view extension, const std::optional<std::string>& project_root,
                                            std::string_view project_id, const core::Clock& clock) {
    auto folder = TRY(resolve_images_dir(folders, project_root, project_id));
    auto path = folder / content_file_name(bytes, extension);
    if (!holds_stored_image(path, bytes.size())) {
        auto written = write_file_chunked_atomically(path, bytes, clock);
        if (!written)
            return std::unexpected("Failed to persist generated image: " + written.error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(fmt::format("Failed to verify persisted image {}: {}; dir_first5={}",
                                           text::debug_quote(text::path_text(path)), os_error_text(errno),
                                           first_entries_text(folder)));
    // The page shows the image by this path: a folder it cannot name is refused, never turned into another.
    return text::page_path_text(path);
}

Result<std::string> relative_path_text(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& base) {
    if (base) {
        auto rest = path.begin();
        bool under = true;
        for (const auto& component : *base) {
            if (component.empty())
                continue;  // a trailing separator adds an empty last component
            if (rest == path.end() || *rest != component) {
                under = false;
                break;
            }
            ++rest;
        }
        if (under) {
            std::filesystem::path remainder;
            for (; rest != path.end(); ++rest)
                remainder /= *rest;
            if (text::is_valid_utf8(remainder.native()))
                return remainder.native();
        }
    }
    return text::page_path_text(path);
}

std::string first_entries_text(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator() && names.size() < 5; entries.increment(error))
        names.push_back(text::debug_quote(text::path_text(entries->path().filename())));
    return "[" + fmt::format("{}", fmt::join(names, ", ")) + "]";
}

std::optional<std::filesystem::path> append_persist_debug_log(const std::filesystem::path& app_data,
                                                              std::string_view message) {
    if (app_data.empty())
        return std::nullopt;
    auto path = app_data / "persist_debug.log";
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return std::nullopt;
    std::string line = std::string(message) + "\n";
    // One append per line, so that lines of concurrent calls do not interleave; a failure loses the line.
    [[maybe_unused]] auto written = ::write(fd.get(), line.data(), line.size());
    return path;
}

}  // namespace commands::image
