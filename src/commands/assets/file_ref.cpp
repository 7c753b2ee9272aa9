/*
 * Turns the text that names a stored asset file into a path on disk, a URL or a deletion. Reading
 * starts with the tolerant parse_asset_file_ref, then searches the project's own folder and, when
 * that has no match, the fallback video folders. Deletion accepts only the strict two-part form
 * and searches the project's own folder alone. Both compare the file id with the names a folder
 * lists, so the extension need not be known.
 */
#include "commands/assets/file_ref.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "commands/assets/folder.h"
#include "core/os_error.h"
#include "core/path_component.h"
#include "core/text.h"

namespace commands::assets {
namespace {

constexpr std::string_view kRefPrefix = "asset:";

// Repeated prefixes go too: "asset:asset:p1/f1" becomes "p1/f1". The result is a view into the
// caller's text.
std::string_view strip_ref_prefixes(std::string_view text) {
    while (text.starts_with(kRefPrefix))
        text.remove_prefix(kRefPrefix.size());
    return text;
}

struct WalkTexts {
    const char* list;   // the folder cannot be listed
    const char* entry;  // an entry cannot be read
};

// The first entry of the folder, in the order the system lists them, that is the stored file. A folder
// that does not exist holds nothing.
Result<std::optional<std::filesystem::path>> find_stored_file(const std::filesystem::path& folder,
                                                              std::string_view file_id, const WalkTexts& texts) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // Tested before the general error, so that a project which has stored nothing yet reads as
    // "not found" and the caller can go on to other folders.
    if (ec == std::errc::no_such_file_or_directory)
        return std::nullopt;
    if (ec)
        return std::unexpected(texts.list + os_error_text(ec));
    // A failed increment sets the iterator to the end, so the loop stops by itself and the error
    // is picked up after it.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (is_stored_file_name(it->path().filename().native(), file_id))
            return it->path();
    }
    if (ec)
        return std::unexpected(texts.entry + os_error_text(ec));
    return std::nullopt;
}

}  // namespace

Result<ParsedFileRef> parse_asset_file_ref(std::string_view file_ref) {
    std::vector<std::string_view> pieces;
    std::string_view rest = strip_ref_prefixes(file_ref);
    while (true) {
        size_t slash = rest.find('/');
        // Without a slash the count is npos and substr takes all that is left, so the last piece
        // needs no separate handling.
        std::string_view piece = text::trim(rest.substr(0, slash));
        // A prefix may also stand inside the path: "p1/ asset:f1 /" gives the pieces "p1" and
        // "f1", and a piece that is only "asset:" becomes empty and is dropped.
        if (!piece.empty())
            piece = text::trim(strip_ref_prefixes(piece));
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() < 2)
        return std::unexpected(fmt::format("Invalid file reference format: {}", file_ref));
    // Counted from the end: "a/b/c" gives project "b" and file "c". The pieces are views into the
    // argument, so they are copied here.
    return ParsedFileRef{std::string(pieces[pieces.size() - 2]), std::string(pieces.back())};
}

bool is_stored_file_name(std::string_view name, std::string_view file_id) {
    // The size test must come before the index, which would otherwise run past a name equal to the
    // id. Id "ab" matches "ab" and "ab.png" but not "abc.png".
    return name.starts_with(file_id) && (name.size() == file_id.size() || name[file_id.size()] == '.');
}

Result<std::filesystem::path> resolve_asset_file_ref(const StoreFolders& folders, std::string_view file_ref) {
    auto ref = TRY(parse_asset_file_ref(file_ref));
    auto folder = TRY(project_assets_dir(folders, ref.project_id));
    const WalkTexts texts{"Failed to read assets dir: ", "Failed to read dir entry: "};
    auto found = TRY(find_stored_file(folder, ref.file_id, texts));
    // A video the project's own folder could not take lies in the folder beside the program.
    if (!found) {
        // A failure to build the list is not reported and ends in the not-found reply below,
        // whereas a fallback folder that exists but cannot be listed ends the lookup with its own
        // error.
        if (auto fallbacks = fallback_video_dirs_to_read(folders, ref.project_id)) {
            for (const auto& fallback : *fallbacks) {
                found = TRY(find_stored_file(fallback, ref.file_id, texts));
                if (found)
                    break;
            }
        }
    }
    if (!found)
        return std::unexpected(fmt::format("Asset file not found: {}", file_ref));
    return *found;
}

Result<std::string> asset_file_url(const StoreFolders& folders, std::string_view file_ref) {
    auto path = TRY(resolve_asset_file_ref(folders, file_ref));
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return "file://" + (ec ? path : absolute).string();
}

Status delete_asset_file(const StoreFolders& folders, std::string_view file_id) {
    size_t slash = file_id.find('/');
    // Exactly one slash is accepted: "p1/f1" passes, "f1" and "p1/f1/x" fail, and "/f1" has an
    // empty project part.
    if (slash == std::string_view::npos || file_id.find('/', slash + 1) != std::string_view::npos)
        return std::unexpected(std::string("Invalid file id format"));
    std::string_view project_id = file_id.substr(0, slash);
    std::string_view file_part = file_id.substr(slash + 1);
    // An empty file part would match every file of the folder.
    TRY(check_path_component("file id", file_part));
    // The writer's form of the lookup is used, so the folder is created when it is missing and the
    // search then finds it empty.
    auto folder = TRY(resolve_project_assets_dir(folders, project_id));
    auto found = TRY(find_stored_file(folder, file_part, {"Failed to read project dir: ", "Failed to read entry: "}));
    if (found && ::unlink(found->c_str()) != 0)
        return std::unexpected("Failed to delete file: " + os_error_text(errno));
    return {};
}

}  // namespace commands::assets
