/*
 * Lists the stored files two levels deep: the project folders under "assets", then the plain files
 * in each. Both levels share walk, which stops at the first error, so a fault in one project
 * folder fails the whole listing rather than shortening it. Attributes are read without following
 * links, and each file becomes one entry appended to a single list.
 */
#include "commands/assets/listing.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>

#include "commands/assets/table.h"
#include "core/os_error.h"

namespace commands::assets {
namespace {

namespace fs = std::filesystem;

// Calls visit(entry path) for each entry of the folder in the order the system lists them.
template <class Visit>
Status walk(const fs::path& folder, const char* list_failure, const char* entry_failure, Visit&& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::unexpected(list_failure + os_error_text(ec));
    // An error from the visitor returns at once. A failed increment moves the iterator to the end,
    // which is why `ec` is looked at again after the loop.
    for (; it != fs::directory_iterator(); it.increment(ec))
        TRY(visit(it->path()));
    if (ec)
        return std::unexpected(entry_failure + os_error_text(ec));
    return {};
}

// The entry's own attributes, a symbolic link not followed.
Result<struct stat> entry_attributes(const fs::path& path, const char* failure) {
    // The word `struct` is needed because a function named stat hides the type.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(failure + os_error_text(errno));
    return info;
}

// The folder's own name serves as the project id; the database is not asked.
Status list_project_folder(const fs::path& folder, std::vector<AssetFileEntry>& out) {
    const std::string project = folder.filename().string();
    return walk(folder,
                "Failed to read project dir: ", "Failed to read file entry: ", [&](const fs::path& path) -> Status {
                    auto info = TRY(entry_attributes(path, "Failed to read file entry: "));
                    // Success here means "go on with the next entry": a link or sub-folder is
                    // skipped and does not end the walk.
                    if (!S_ISREG(info.st_mode))
                        return Status{};
                    std::string name = path.filename().string();
                    AssetFileEntry entry;
                    // In folder "p1" the file "ab12.png" gets the id "p1/ab12". The cut is at the
                    // first dot, so "a.b.png" gives "p1/a"; a name without a dot is used whole.
                    entry.id = project + "/" + name.substr(0, name.find('.'));
                    entry.file_type = asset_file_type(name);
                    // Moved only now, since the id and the type are both read from `name`.
                    entry.file_name = std::move(name);
                    entry.size_bytes = static_cast<std::uint64_t>(info.st_size);
                    // Whole seconds, rounded down: a time before 1970 is a negative number.
                    entry.created_at = static_cast<std::int64_t>(info.st_mtim.tv_sec);
                    out.push_back(std::move(entry));
                    return Status{};
                });
}

}  // namespace

std::string to_json_text(const AssetFileEntry& entry) {
    return json::to_compact(entry);
}

// The dot is part of each ending and case counts: "clip.mp4" is "video", while "mp4" and
// "clip.MP4" are "other".
std::string asset_file_type(std::string_view file_name) {
    auto ends_with_any = [&](std::initializer_list<std::string_view> endings) {
        for (auto ending : endings) {
            if (file_name.ends_with(ending))
                return true;
        }
        return false;
    };
    if (ends_with_any({".png", ".jpg", ".jpeg", ".webp", ".gif"}))
        return "image";
    if (ends_with_any({".mp4", ".webm", ".mov"}))
        return "video";
    if (ends_with_any({".wav", ".mp3"}))
        return "audio";
    return "other";
}

Result<std::vector<AssetFileEntry>> list_all_asset_files(const StoreFolders& folders) {
    const fs::path root = TRY(app_data_dir(folders)) / "assets";
    std::vector<AssetFileEntry> entries;
    std::error_code ec;
    // This form of exists does not throw and answers false on an error too, so a root whose state
    // cannot be read also gives an empty list.
    if (!fs::exists(root, ec))
        return entries;
    TRY(walk(root,
             "Failed to read assets root: ", "Failed to read project dir entry: ", [&](const fs::path& path) -> Status {
                 auto info = TRY(entry_attributes(path, "Failed to read project dir entry: "));
                 // Files lying directly in "assets" are passed over, and so is a link to a folder,
                 // because lstat describes the link itself.
                 if (!S_ISDIR(info.st_mode))
                     return Status{};
                 return list_project_folder(path, entries);
             }));
    return entries;
}

Result<std::int64_t> cleanup_unused_asset_files(const StoreFolders& folders) {
    TRY(app_data_dir(folders));
    return 0;
}

}  // namespace commands::assets
