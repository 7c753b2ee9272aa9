/*
 * Carries out the pages' file commands and answers with JSON text or an error in words.
 * FileSystem::handle looks the command up in kCommands, builds the scope, moves the request into
 * shared ownership and spawns the body on the runtime. Each body first passes its path arguments
 * through scoped_path, which resolves them and then asks the scope, so the file system is touched
 * only after the scope has admitted them. Bodies return a Result instead of answering themselves;
 * handle sends the one reply.
 */
#include "framework/plugins/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/json/value_read.h"
#include "core/json/write.h"
#include "core/os_error.h"
#include "core/read_file.h"
#include "core/write_all.h"
#include "framework/plugins/plugin_args.h"

namespace fw::plugins {
namespace {

namespace stdfs = std::filesystem;

using Body = std::function<Result<std::string>(const Request&, std::string_view, const PathScope&)>;

// Entries without a string "path" add no pattern.
std::vector<std::string> scope_paths(const std::vector<Json>& entries) {
    std::vector<std::string> patterns;
    for (const auto& entry : entries) {
        const Json* path = member_of(&entry, "path");
        if (path && path->is_string())
            patterns.push_back(path->get<std::string>());
    }
    return patterns;
}

// The path argument `key`, joined to its base folder and checked against the scope as written: a link
// the user made inside the scope (a workspace kept on another disk) is theirs to follow.
Result<stdfs::path> scoped_path(const Request& request, std::string_view command, const PathScope& scope,
                                std::string_view key = "path", std::string_view base_key = "baseDir") {
    // The path is resolved before the check, so the scope judges the same normalised path that the
    // command then uses. Only rename passes other key names, as it has two paths, each with its
    // own base folder.
    auto text = TRY(required_text(request, command, key));
    auto base = optional_text(member(request, "options"), base_key);
    auto path = TRY(resolve_fs_path(text, base, request.app.paths()));
    if (!scope.allows(path))
        return std::unexpected(fmt::format("forbidden path: {}", path.string()));
    return path;
}

// A page's read: a regular file of at most 16 MiB, once the page's transport has room for the reply, whose
// size is `reply_per_byte` times the file's at most.
Result<std::string> read_whole(const Request& request, const stdfs::path& path, std::uint64_t reply_per_byte) {
    // Room is asked for with the size known but before the content is read, so a reply the
    // transport has no room for costs no read. The 2 covers the brackets or quotes around the
    // reply.
    UserFileRules rules{.max_bytes = kUserTextFileLimit, .before_read = [&](std::uint64_t size) {
                            return request.responder.take_room(size * reply_per_byte + 2);
                        }};
    return map_error(read_user_file(path, rules), [&](const std::string& error) {
        return fmt::format("failed to open file at path: {}: {}", path.string(), error);
    });
}

// Replaces the file as a whole, so readers never see half of it.
Status write_replacing(const stdfs::path& path, std::string_view bytes, bool create) {
    std::error_code ec;
    // The atomic writer is not told about `create`, so a missing file is refused here, in the same
    // words a failed open would give. A path whose state cannot be read counts as missing too.
    if (!create && !stdfs::exists(path, ec)) {
        return std::unexpected(
            fmt::format("failed to open file at path: {}: {}", path.string(), os_error_text(ENOENT)));
    }
    auto written = write_file_atomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!written)
        return std::unexpected(fmt::format("failed to write file at path: {}: {}", path.string(), written.error()));
    return {};
}

// Adds to the end of the file in place, unlike write_replacing: a write that fails midway can
// leave part of the bytes behind. Without `create`, a missing file makes open fail with ENOENT.
Status append_to(const stdfs::path& path, std::string_view bytes, bool create) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0)
        return std::unexpected(fmt::format("failed to open file at path: {}: {}", path.string(), os_error_text(errno)));
    // The result is kept and looked at only after the close, so the descriptor is released on
    // failure as well.
    auto written = write_all(fd, bytes);
    ::close(fd);
    if (!written)
        return std::unexpected(fmt::format("failed to write file at path: {}: {}", path.string(), written.error()));
    return {};
}

// Shared by the text and the byte command. Without options the file is created when missing and
// replaced when present; "append" keeps what is there.
Status write_file_with_options(const Request& request, const stdfs::path& path, std::string_view bytes) {
    const Json* options = member(request, "options");
    bool create = flag(options, "create", true);
    return flag(options, "append") ? append_to(path, bytes, create) : write_replacing(path, bytes, create);
}

Result<std::string> fs_exists(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    std::error_code ec;
    // An error while looking, such as a folder that may not be searched, answers false rather than
    // rejecting. Links are followed, so a link whose target is gone answers false too.
    return stdfs::exists(path, ec) ? "true" : "false";
}

Result<std::string> fs_mkdir(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    std::error_code ec;
    // The two forms differ on a folder that is already there: the recursive one succeeds, the
    // plain one fails. create_directory reports that case as false without an error, so the error
    // is supplied here.
    if (flag(member(request, "options"), "recursive")) {
        stdfs::create_directories(path, ec);
    } else if (!stdfs::create_directory(path, ec) && !ec) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec)
        return std::unexpected(
            fmt::format("failed to create directory at path: {}: {}", path.string(), os_error_text(ec)));
    return "null";
}

Result<std::string> fs_read_dir(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    std::error_code ec;
    Json entries = Json::array();
    // The error code ends the loop, both when the folder cannot be opened and when a later step
    // fails. It is checked after the loop, so a listing cut short is rejected and not sent as if
    // complete.
    for (auto it = stdfs::directory_iterator(path, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, so an entry whose status cannot be read is still listed and does
        // not end the loop.
        std::error_code status_ec;
        // symlink_status looks at the link itself, while is_directory and is_regular_file follow
        // it. A link to a folder thus has both isDirectory and isSymlink true, and a dangling link
        // only isSymlink.
        auto link = it->symlink_status(status_ec);
        // A name that is not UTF-8 is shown as well as it can be (the writer shows what it cannot as U+FFFD).
        entries.push_back({{"name", it->path().filename().string()},
                           {"isDirectory", it->is_directory(status_ec)},
                           {"isFile", it->is_regular_file(status_ec)},
                           {"isSymlink", stdfs::is_symlink(link)}});
    }
    if (ec)
        return std::unexpected(
            fmt::format("failed to read directory at path: {}: {}", path.string(), os_error_text(ec)));
    return json::to_compact(entries);
}

Result<std::string> fs_read_file(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    // A list of numbers: up to three digits and a comma for each byte.
    auto bytes = TRY(read_whole(request, path, 4));
    std::string out;
    // Enough for the longest case: the bytes 0, 10, 255 give "[0,10,255]", 10 characters, within 3
    // * 4 + 2 = 14.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        // The cast keeps bytes from 128 up positive where char is signed: 0xFF is written as 255,
        // not -1.
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    out += ']';
    return out;
}

Result<std::string> fs_read_text_file(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    auto bytes = TRY(read_whole(request, path, 1));
    std::string out;
    json::write_string(out, bytes);
    return out;
}

Result<std::string> fs_write_text_file(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    auto data = TRY(required_text(request, command, "data"));
    TRY(write_file_with_options(request, path, data));
    return "null";
}

// The path is checked before the data, so a forbidden path is reported even when the data is
// missing or of the wrong type.
Result<std::string> fs_write_file(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    const Json* data = member(request, "data");
    if (!data)
        return std::unexpected(missing_key(command, "data"));
    // A list of numbers, or bytes that travelled as bytes (a large typed array).
    auto bytes = json::as_bytes(*data);
    if (!bytes)
        return std::unexpected(wrong_type(command, "data", "an array of bytes"));
    TRY(write_file_with_options(request, path,
                                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    return "null";
}

Result<std::string> fs_remove(const Request& request, std::string_view command, const PathScope& scope) {
    auto path = TRY(scoped_path(request, command, scope));
    std::error_code ec;
    // Neither remove_all nor remove treats a missing path as an error: they return 0 and false.
    // Both cases are turned into "no such file" so that the page learns nothing was removed.
    // Without "recursive", a folder that is not empty fails with the system's error.
    if (flag(member(request, "options"), "recursive")) {
        if (stdfs::remove_all(path, ec) == 0 && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!stdfs::remove(path, ec) && !ec) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec)
        return std::unexpected(fmt::format("failed to remove path: {}: {}", path.string(), os_error_text(ec)));
    return "null";
}

// Both paths must be admitted before anything moves. A file already at the new path is replaced,
// as rename does on POSIX systems. A move to another file system fails, since rename does not
// copy.
Result<std::string> fs_rename(const Request& request, std::string_view command, const PathScope& scope) {
    auto from = TRY(scoped_path(request, command, scope, "oldPath", "oldPathBaseDir"));
    auto to = TRY(scoped_path(request, command, scope, "newPath", "newPathBaseDir"));
    std::error_code ec;
    stdfs::rename(from, to, ec);
    if (ec) {
        return std::unexpected(fmt::format("failed to rename old path: {} to new path: {}: {}", from.string(),
                                           to.string(), os_error_text(ec)));
    }
    return "null";
}

// The command names and their bodies. Each body returns finished JSON text, which is why those
// with nothing to report return "null".
const std::pair<std::string_view, Result<std::string> (*)(const Request&, std::string_view, const PathScope&)>
    kCommands[] = {
        {"exists", fs_exists},
        {"mkdir", fs_mkdir},
        {"read_dir", fs_read_dir},
        {"read_file", fs_read_file},
        {"read_text_file", fs_read_text_file},
        {"write_text_file", fs_write_text_file},
        {"write_file", fs_write_file},
        {"remove", fs_remove},
        {"rename", fs_rename},
};

}  // namespace

// Without an "fs" entry the scope has no allow pattern and so admits no path.
PathScope fs_scope(const GrantTable& table, const Paths& paths) {
    auto scope = table.global_scopes.find("fs");
    if (scope == table.global_scopes.end())
        return PathScope();
    return PathScope(scope_paths(scope->second.allow), scope_paths(scope->second.deny), paths);
}

Result<std::filesystem::path> resolve_fs_path(std::string_view path, const std::optional<std::string>& base_dir,
                                              const Paths& paths) {
    // System calls take the path as a C string and would stop at a NUL, so the path opened could
    // be shorter than the one the scope checked.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("invalid path"));
    stdfs::path result(path);
    if (base_dir) {
        // Names are matched exactly, case included: "Document" is known, "Documents" is refused as
        // unknown.
        static const std::pair<std::string_view, stdfs::path Paths::*> bases[] = {
            {"AppData", &Paths::app_data},   {"AppLocalData", &Paths::app_local_data},
            {"Desktop", &Paths::desktop},    {"Document", &Paths::documents},
            {"Download", &Paths::downloads}, {"Executable", &Paths::executable_dir},
            {"Home", &Paths::home},          {"Resource", &Paths::resources},
            {"Temp", &Paths::temp},
        };
        const stdfs::path* base = nullptr;
        for (auto [name, member] : bases) {
            if (name == *base_dir)
                base = &(paths.*member);
        }
        if (!base)
            return std::unexpected(fmt::format("unknown base directory: {}", *base_dir));
        // With the base /home/u/Docs, "a/../b.txt" becomes /home/u/Docs/a/../b.txt and then
        // /home/u/Docs/b.txt below. An absolute path replaces the base instead of being joined to
        // it, and the scope check decides on it.
        result = *base / result;
    }
    // Purely textual: links are not looked at and the path need not exist. A relative path without
    // a base stays relative, which the scope never admits.
    return result.lexically_normal();
}

bool FileSystem::handle(std::string_view command, Request& request) {
    for (auto [name, body] : kCommands) {
        if (name != command)
            continue;
        // Must come before the move below, which leaves `request` unusable.
        auto scope = fs_scope(request.app.context().permissions, request.app.paths());
        // The task runs after this call has returned, so it shares ownership of the request. It
        // takes `name` from the static table and not `command`, whose text may not live that long.
        auto shared = std::make_shared<Request>(std::move(request));
        shared->app.runtime().spawn([shared, name, body, scope = std::move(scope)] {
            guard_call(shared->responder, shared->cmd, [&] {
                auto result = body(*shared, name, scope);
                if (result) {
                    shared->responder.resolve(std::move(*result));
                } else {
                    shared->responder.reject_text(result.error());
                }
            });
        });
        return true;
    }
    return false;
}

}  // namespace fw::plugins
