/*
 * Runs the tool's resource uploads and downloads and works out which file a download produced. A
 * download passes from checked_resource_id to resource_download, which lists the target folder,
 * runs the tool, lists the folder again and has downloaded_file compare the two listings. An
 * output path that is not an existing folder is not watched, so no arriving file is looked for
 * there.
 */
#include "jimeng/resource_commands.h"

#include <algorithm>
#include <system_error>

#include "core/path_text.h"
#include "core/text.h"
#include "jimeng/arguments.h"

namespace jimeng {
namespace {

// The time limit, in seconds, of both the upload and the download run.
constexpr std::uint64_t kResourceSecs = 600;

// An absent time or size equals only another absent one, so a value readable in just one listing
// counts as a change.
bool same_stamp(const FileStamp& a, const FileStamp& b) {
    return a.modified == b.modified && a.size == b.size;
}

// Paths are compared as spelled, so both listings must start from the same folder path. The
// pointer is good only while the vector is unchanged.
const FileStamp* find_path(const std::vector<FileStamp>& files, const std::filesystem::path& path) {
    auto found = std::find_if(files.begin(), files.end(), [&](const FileStamp& f) { return f.path == path; });
    return found == files.end() ? nullptr : &*found;
}

}  // namespace

std::expected<ToolCall, JimengError> resource_upload_call(const ResourceUploadParams& params) {
    return ToolCall{TRY(build_resource_upload_args(params)), kResourceSecs};
}

std::vector<FileStamp> list_files(const std::filesystem::path& folder) {
    std::vector<FileStamp> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // increment sets ec afresh, so an error left by an entry's time or size does not end the
        // walk; a failed step does, and the files found so far are returned.
        if (ec)
            break;
        if (!it->is_regular_file(ec) || ec)
            continue;
        FileStamp stamp{.path = it->path()};
        // A file whose time or size cannot be read stays in the list, since its path alone can
        // show that it is new.
        if (auto time = std::filesystem::last_write_time(it->path(), ec); !ec)
            stamp.modified = time;
        if (auto size = std::filesystem::file_size(it->path(), ec); !ec)
            stamp.size = size;
        files.push_back(std::move(stamp));
    }
    return files;
}

std::optional<std::filesystem::path> downloaded_file(const std::vector<FileStamp>& before,
                                                     std::vector<FileStamp> after) {
    // Oldest first; files without a time first of all; equal times keep their listing order.
    std::stable_sort(after.begin(), after.end(), [](const FileStamp& a, const FileStamp& b) {
        // Two files without a time compare as equal, which the sort needs for a consistent order.
        if (!a.modified || !b.modified)
            return !a.modified && b.modified;
        return *a.modified < *b.modified;
    });
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        // With times a=10, b=20, c=30 and a and c there before, the walk from the newest passes c
        // and returns b.
        if (!find_path(before, it->path))
            return it->path;
    }
    // Nothing new: a file written over in place still shows in its time or size.
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        // find_path cannot give null here: the loop above would have returned any path missing
        // from the earlier listing.
        if (!same_stamp(*find_path(before, it->path), *it))
            return it->path;
    }
    return std::nullopt;
}

std::expected<std::string, JimengError> checked_resource_id(const ResourceDownloadParams& params) {
    std::string resource_id(text::trim(params.resource_id));
    if (resource_id.empty())
        return refuse("resourceId不能为空");
    // It stands where the tool reads options.
    if (looks_like_option(resource_id))
        return refuse("resourceId 不能以 - 开头");
    return resource_id;
}

Outcome resource_download(const ResourceDownloadParams& params, const std::string& resource_id,
                          const JimengPaths& paths, const JimengSettings& settings) {
    std::filesystem::path target = paths.downloads_dir();
    bool watched = true;
    if (auto output_path = given(params.output_path)) {
        target = *output_path;
        std::error_code ec;
        // A path that does not exist yet is not watched either, as it may be meant as a file name.
        watched = std::filesystem::is_directory(target, ec);
    }
    std::vector<FileStamp> before;
    if (watched) {
        // The reply names the file that arrives there: a folder whose name the page cannot carry is refused
        // before the tool writes into it, never after.
        if (auto named = text::page_path_text(target); !named)
            return std::unexpected(jimeng_other_error(kLocalFailure, named.error()));
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        if (ec)
            return std::unexpected(jimeng_other_error(-1, "创建下载目录失败: " + ec.message()));
        // Taken once the folder exists and before the tool starts; any later, the arriving file
        // would already be listed and not look new.
        before = list_files(target);
    }
    std::vector<std::string> args = {"resource", "download", resource_id};
    add_given(args, "--project-id", params.project_id);
    // The folder as it is named: a name turned into another would send the tool elsewhere.
    args.insert(args.end(), {"-o", target.string()});

    json::Value data = TRY(run_call(ToolCall{std::move(args), kResourceSecs}, paths, settings));
    // Stays null when the folder is not watched or when no file is new or changed.
    json::Value path(nullptr);
    if (watched) {
        if (auto file = downloaded_file(before, list_files(target))) {
            auto named = text::page_path_text(*file);
            if (!named)
                return std::unexpected(jimeng_other_error(kLocalFailure, named.error()));
            path = std::move(*named);
        }
    }
    // The identifier is echoed as sent: for " r1 " the tool gets "r1" but the reply carries " r1
    // ".
    return json::Value{{"data", std::move(data)}, {"path", std::move(path)}, {"resourceId", params.resource_id}};
}

Result<json::Value> jimeng_resource_upload(const fw::AppHandle& app, const ResourceUploadParams& params) {
    return reply_checked(app, resource_upload_call(params), run_call);
}

Result<json::Value> jimeng_resource_download(const fw::AppHandle& app, const ResourceDownloadParams& params) {
    return reply_checked(app, checked_resource_id(params),
                         [&](const std::string& resource_id, const JimengPaths& paths, const JimengSettings& settings) {
                             return resource_download(params, resource_id, paths, settings);
                         });
}

}  // namespace jimeng
